// The IDA implementation of ResultWriter: an image file is a 512-byte header
// and then height x width bytes, line 1 first, so lines a..b of an image are
// one write at 512 + (a - 1) x width. (Reading IDA dates: maps/DateSource.h.)
#pragma once

#include "maps/IDAmap.h"
#include "maps/ResultWriter.h"
#include "io/StagingFile.h"

#include <array>
#include <string>

// Writes a result image as "NAME.running" beside NAME: the header at once,
// lines at 512 + (line - 1) x width as they come, and renames it to NAME on
// Commit. The run holds the folder's lock, so the name is its own.
class IdaResultWriter : public ResultWriter {
public:
    static constexpr const char* kTemporarySuffix = ".running";

    // header: the 512 bytes of the result image (IDAmap::PackedHeader).
    IdaResultWriter(std::string finalName, const std::array<unsigned char, IDAmap::kHeaderSize>& header,
                    int height, int width);
    ~IdaResultWriter() override;
    IdaResultWriter(const IdaResultWriter&) = delete;
    IdaResultWriter& operator=(const IdaResultWriter&) = delete;

    const std::string& FinalName() const override { return final_; }
    const std::string& TemporaryName() const override { return file_.Name(); }
    bool Create(bool resume, std::string& error) override;
    int SampleBytes() const override { return 1; }
    bool WriteLines(int first, int count, const unsigned char* samples, std::string& error) override;
    bool Sync(std::string& error) override;
    bool Finish(std::string& error) override;
    bool Commit(std::string& error) override;
    void Abandon() override;

private:
    std::string final_;
    orvi::io::StagingFile file_;
    bool finished_ = false;  // complete, synced and closed
};

// Removes "NAME.partPID_N" files beside NAME whose process PID is gone: the
// leftovers of a save that was killed.
void RemoveStaleTemporaries(const std::string& finalName);
