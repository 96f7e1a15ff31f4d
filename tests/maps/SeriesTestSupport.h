// Fixtures of the series tests: small images written in code, a progress view
// factory that records the dialogs and presses Cancel on cue, and the helpers
// that read result images back.
#pragma once

#include "maps/IDAmap.h"
#include "maps/Real48.h"
#include "progress/ProgDlg.h"
#include "support/TestFolder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace series_test {

struct ImageSpec {
    int height = 2;
    int width = 3;
    double m = 1.0;
    double b = 0.0;
    unsigned char lower = 1;
    unsigned char upper = 254;
    unsigned char missing = 255;
};

// Writes an image whose pixel bytes are `bytes` (line by line).
inline void WriteImage(const std::string& name, const ImageSpec& setup,
                       const std::vector<unsigned char>& bytes, const std::string& title = "") {
    IDAmap map;
    map.Create(setup.height, setup.width);
    map.Lower = setup.lower;
    map.Upper = setup.upper;
    map.Missing = setup.missing;
    map.SetScale(setup.m, setup.b);
    map.dx = 250.0;
    map.xref = 12.5;
    if (!title.empty()) map.SetTitle(title);
    std::memcpy(map.Pixels().tab, bytes.data(), bytes.size());
    map.SaveMap(name.c_str());
}

inline void WriteList(const std::string& name, const std::vector<std::string>& entries) {
    std::string text = "Files, A\n";
    for (size_t i = 0; i < entries.size(); ++i)
        text += std::to_string(i + 1) + ", " + entries[i] + "\n";
    orvi::testing::WriteFile(name, text);
}

inline bool Exists(const std::string& name) { return !orvi::testing::ReadFile(name).empty(); }

// What the recording views saw: one entry per dialog opened.
struct DialogRecord {
    std::string title;
    int lower = 0;
    int upper = 0;
    std::vector<int> positions;
    std::string text;  // trace text shown
    bool closed = false;
};

// Installs a view factory for its lifetime. Cancel is pressed in the dialog
// titled cancelTitle when it is pumped after position cancelAfter was shown
// (the press is then noticed by SetPos(cancelAfter + 1)).
class RecordingViews {
public:
    explicit RecordingViews(std::string cancelTitle = "", int cancelAfter = 0)
        : cancelTitle_(std::move(cancelTitle)), cancelAfter_(cancelAfter) {
        SetProgressViewFactory([this](void*) { return std::make_unique<View>(*this); });
    }
    ~RecordingViews() { SetProgressViewFactory(nullptr); }
    RecordingViews(const RecordingViews&) = delete;
    RecordingViews& operator=(const RecordingViews&) = delete;

    const std::vector<DialogRecord>& Dialogs() const { return dialogs_; }
    const DialogRecord* Find(const std::string& title) const {
        for (const DialogRecord& d : dialogs_)
            if (d.title == title) return &d;
        return nullptr;
    }

private:
    class View : public ProgressView {
    public:
        explicit View(RecordingViews& owner) : owner_(owner) {}
        bool Open(const std::string& title) override {
            DialogRecord record;
            record.title = title;
            owner_.dialogs_.push_back(record);
            index_ = owner_.dialogs_.size() - 1;
            return true;
        }
        void Close() override { Record().closed = true; }
        void ShowRange(int lower, int upper) override {
            Record().lower = lower;
            Record().upper = upper;
        }
        void ShowPosition(int position, const std::string&) override {
            Record().positions.push_back(position);
        }
        void ShowStatus(const std::string&) override {}
        void ShowText(const std::string&, std::string_view added) override {
            Record().text += std::string(added);
        }
        int Pump() override {
            const DialogRecord& d = Record();
            if (!pressed_ && d.title == owner_.cancelTitle_ && !d.positions.empty() &&
                d.positions.back() == owner_.cancelAfter_) {
                pressed_ = true;
                return 1;
            }
            return 0;
        }

    private:
        DialogRecord& Record() { return owner_.dialogs_[index_]; }
        RecordingViews& owner_;
        size_t index_ = 0;
        bool pressed_ = false;
    };

    std::vector<DialogRecord> dialogs_;
    std::string cancelTitle_;
    int cancelAfter_;
};

inline std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace series_test
