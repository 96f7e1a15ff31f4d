// The packing of a block's work for another process, and the pipeline of a
// phase when the process runs alone.
#include "run/PhasePipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using orvi::run::PhasePipeline;
using orvi::run::BytePacker;
using orvi::run::ByteUnpacker;

namespace {

// The tests below read this back from offset 2, past the two header bytes, with the same types in
// the same order, so a change to one Put here needs the matching Get in both.
std::vector<char> PackedSample() {
    std::vector<char> bytes = {'h', 'd'};  // a header already there stays in front
    BytePacker packer(bytes);
    packer.Put(true);
    packer.PutText("1,2 : Detection failure.\n");
    packer.Put(-7L);
    const unsigned char samples[] = {0, 255, 17};
    packer.PutBytes(samples, sizeof samples);
    packer.PutText("");
    return bytes;
}

TEST(BytePacker, ValuesComeBackInOrder) {
    const std::vector<char> bytes = PackedSample();
    ASSERT_EQ(bytes[0], 'h');
    ByteUnpacker unpacker(bytes.data() + 2, bytes.size() - 2);
    EXPECT_TRUE(unpacker.Get<bool>());
    EXPECT_EQ(unpacker.GetText(), "1,2 : Detection failure.\n");
    EXPECT_EQ(unpacker.Get<long>(), -7L);
    unsigned char samples[3] = {};
    unpacker.GetBytes(samples, sizeof samples);
    EXPECT_EQ(samples[1], 255);
    EXPECT_EQ(samples[2], 17);
    EXPECT_EQ(unpacker.GetText(), "");
    EXPECT_TRUE(unpacker.ok());
}

TEST(BytePacker, TruncatedOrLongerBytesAreNotOk) {
    const std::vector<char> bytes = PackedSample();
    // Every cut short of the end, and one byte too many.
    for (size_t size = 2; size <= bytes.size() + 1; ++size) {
        // The size counts the header, so size 2 gives an empty cut. On the last pass size is one
        // past the end, and min keeps the iterator inside the vector before the extra byte is
        // added.
        std::vector<char> cut(bytes.begin() + 2, bytes.begin() + static_cast<long>(std::min(size, bytes.size())));
        if (size > bytes.size()) cut.push_back('x');
        ByteUnpacker unpacker(cut.data(), cut.size());
        unpacker.Get<bool>();
        const std::string text = unpacker.GetText();
        unpacker.Get<long>();
        unsigned char samples[3];
        unpacker.GetBytes(samples, sizeof samples);
        unpacker.GetText();
        // On the last pass all five reads have their bytes, so only the leftover one can make ok()
        // false.
        EXPECT_EQ(unpacker.ok(), size == bytes.size()) << "size " << size;
        // A text whose length was cut off or runs past the end must not come back longer than the
        // input.
        EXPECT_LE(text.size(), cut.size());
    }
}

TEST(PhasePipeline, AloneTakesEveryBlockInOrderWithoutPacking) {
    PhasePipeline pipeline(3, 20, 4, 2, 1000);
    EXPECT_FALSE(pipeline.Shared());
    std::vector<int> taken;
    bool packed = false;
    const bool complete = pipeline.Run(
        [](int, int) {}, [&](int, std::vector<char>&) { packed = true; },
        [&](int, const char*, size_t) { packed = true; },
        [&](int block) {
            taken.push_back(pipeline.FirstLine(block));
            return true;
        });
    EXPECT_TRUE(complete);
    EXPECT_FALSE(packed);
    EXPECT_EQ(taken, (std::vector<int>{3, 7, 11, 15, 19}));
    EXPECT_EQ(pipeline.LineCount(4), 2);
}

}  // namespace
