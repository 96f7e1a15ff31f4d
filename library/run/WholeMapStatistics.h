// What a whole-map run did (TimeSerieMap::GetStatistics), for summaries,
// messages and the exit status of the command line.
#pragma once

#include "params/ParamSet.h"

#include <string>
#include <vector>

// What the last whole-map run did, for summaries.
struct WholeMapStatistics {
    enum class Outcome {
        NotRun,            // ProcessAll was not called (or not yet finished)
        Completed,         // every line processed; results saved (see imagesFailed)
        Cancelled,         // the user cancelled (see phase); no result image replaced
        TempFileError,     // "tmp" could not be created, written or read; no result image
        Busy,              // another run holds the folder (busyFolder); nothing started
        ResultError,       // a result image could not be created or written; none replaced
        NothingProcessed,  // no pixel could be processed; no result image replaced
        ResumeRefused,     // --resume found no checkpoint or changed inputs (problem)
        InputError,        // an input image could not be read during the run (problem)
        OutOfMemory,       // an allocation failed (problem); the checkpoint is kept
    };
    // Where the run was when it ended.
    enum class Phase { Setup, TempFile, Pixels, Saving, Done };
    Outcome outcome = Outcome::NotRun;
    Phase phase = Phase::Setup;
    int height = 0;
    int width = 0;
    int dates = 0;
    long tempLinesDone = 0;     // lines of "tmp" written
    long linesDone = 0;         // lines whose pixels were all handled
    long pixelsProcessed = 0;   // profiles given to the detection
    long seasonsFound = 0;      // of those, profiles with a season
    long detectionFailures = 0; // of those, profiles without a season
    long pixelsSkipped = 0;     // profiles with more missing values than maxMissing
    int maxMissing = kDefaultMaxMissing;  // the missing dates a profile may have (MaxMissing)
    // A series detected season-year by season-year: the season-years'
    // labels (the counts above are then of pixel-years); empty otherwise.
    std::vector<int> seasonYears;
    long pixelsFilled = 0;      // processed profiles whose missing dates were filled
    int imagesWritten = 0;      // result images saved
    int imagesFailed = 0;       // result images that could not be saved
    std::vector<std::string> resultFiles;  // the names of the images written
    // Per selected result image, in table order: its name and how many
    // detected values its value coding could not hold (stored as Missing).
    std::vector<std::string> resultNames;
    std::vector<long> unstoredValues;
    std::vector<long> detectedValues;  // values the detection gave (not missing)
    // Wall-clock seconds of the phases: "tmp", the pixel loop, the saving.
    double tempSeconds = 0, pixelSeconds = 0, saveSeconds = 0;
    long resumedAfterLine = -1; // -1: not resumed; else the lines a checkpoint had done
    // A distributed run (process 0's view): the processes, the blocks other
    // processes worked, the bytes they sent for "tmp" and for the pixel loop,
    // and what handing out blocks and receiving their work cost process 0.
    int processes = 1;
    long blocks = 0;
    long remoteBlocks = 0;
    long long tempBytesReceived = 0, lineBytesReceived = 0;
    double coordinatorSeconds = 0;
    bool checkpointKept = false;  // a checkpoint remains: the run can be resumed
    // Under a memory limit (memoryLimit says which): the threads asked for
    // and those the limit leaves room for (equal when it left enough).
    std::string memoryLimit;
    int threadsAsked = 0;
    int threadsRun = 0;
    std::string busyFolder;     // Busy: the folder another run holds
    std::string problem;        // a sentence saying what went wrong, for messages
};
