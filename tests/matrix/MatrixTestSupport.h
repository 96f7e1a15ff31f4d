// Shared helpers of the matrix and numerics tests: matrices from literal rows,
// exact comparison, and fatal-path checks (exit status and "stderr.txt").
#pragma once

#include "matrix/Calcmat.h"
#include "support/TestFolder.h"

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace orvi::testing {

inline matrix Rows(std::initializer_list<std::initializer_list<double>> rows) {
    int r = static_cast<int>(rows.size());
    int c = r ? static_cast<int>(rows.begin()->size()) : 0;
    matrix m(r, c);
    int i = 1;
    for (const auto& row : rows) {
        int j = 1;
        for (double v : row) m(i, j++) = v;
        ++i;
    }
    return m;
}

inline matrix Column(std::initializer_list<double> values) {
    matrix m(static_cast<int>(values.size()), 1);
    int k = 1;
    for (double v : values) m(k++) = v;
    return m;
}

// Elements in row-major order, for readable comparisons.
template <typename M>
std::vector<double> Elements(const M& m) {
    std::vector<double> out;
    for (int i = 1; i <= m.rows(); ++i)
        for (int j = 1; j <= m.cols(); ++j) out.push_back(m(i, j));
    return out;
}

class MatrixTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        set_program_exit_key_wait(false);
    }

    // Runs `fatal` in a child process; it must end with `code` after writing
    // exactly `text` to "stderr.txt".
    void ExpectFatal(const std::function<void()>& fatal, int code, const std::string& text) {
        FlushTraces();
        std::filesystem::remove("stderr.txt");
        EXPECT_EXIT(fatal(), ::testing::ExitedWithCode(code), "");
        EXPECT_EQ(TraceErr(), text);
    }
};

}  // namespace orvi::testing
