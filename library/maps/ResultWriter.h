// Writing result images by lines, without holding a whole image in memory.
// (The dates of a series are read through maps/DateSource.h.)
//
// A ResultWriter is one result image being made: created under a temporary
// name in its final folder, written line by line at its offsets, then
// committed (renamed over the final name) or abandoned. A result's samples are
// SampleBytes() bytes each (IDA bytes, or Float32 values).
#pragma once

#include <string>

class ResultWriter {
public:
    virtual ~ResultWriter() = default;
    virtual const std::string& FinalName() const = 0;
    virtual const std::string& TemporaryName() const = 0;
    // Creates the temporary file fresh (or, when resuming, opens the one a
    // previous run left and checks it), ready for lines. False with a reason.
    virtual bool Create(bool resume, std::string& error) = 0;
    // Bytes of one sample of the result.
    virtual int SampleBytes() const = 0;
    // Bands of the result (several for one band per season-year).
    virtual int Bands() const { return 1; }
    // Writes `count` lines (from line `first`, from 1), each Bands() rows of
    // Width() samples (band 1's row first).
    virtual bool WriteLines(int first, int count, const unsigned char* samples,
                            std::string& error) = 0;
    // Makes what was written durable (a checkpoint relies on it).
    virtual bool Sync(std::string& error) = 0;
    // Syncs and closes the file; it then waits for Commit or Abandon.
    virtual bool Finish(std::string& error) = 0;
    // Renames the finished temporary file over the final name.
    virtual bool Commit(std::string& error) = 0;
    // Closes and removes the temporary file; the final name is untouched.
    virtual void Abandon() = 0;
};
