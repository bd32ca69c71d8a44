// The reader hands its records to any sink: never more than the sink's room, in record order,
// and it tells when records were left out.
#include "reader/record_sink.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "reader/samples.hpp"

namespace {

// A sink of a given room that keeps what it is given and checks the reader's side of the
// contract.
class ListSink final : public morvel::RecordSink {
  public:
    explicit ListSink(std::int64_t room) : room_(room) {}

    std::int64_t room() const noexcept override { return room_; }
    void take(std::span<const double> accelerations) override {
        EXPECT_FALSE(accelerations.empty()) << "an empty batch";
        EXPECT_LE(static_cast<std::int64_t>(accelerations.size()), room_) << "more than the room";
        room_ -= static_cast<std::int64_t>(accelerations.size());
        values.insert(values.end(), accelerations.begin(), accelerations.end());
    }

    std::vector<double> values;

  private:
    std::int64_t room_;
};

std::vector<std::uint64_t> bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> out;
    for (const double v : values) {
        out.push_back(std::bit_cast<std::uint64_t>(v));
    }
    return out;
}

struct SinkRead {
    std::vector<double> values;
    bool left_out = false;
    morvel::ReadStop stop;
};

SinkRead read_in_blocks(const std::string& text, std::size_t block, std::int64_t room) {
    ListSink sink(room);
    morvel::SampleReader reader(sink);
    for (std::size_t at = 0; at < text.size() && reader.wants_more(); at += block) {
        reader.feed({text.data() + at, std::min(block, text.size() - at)});
    }
    if (reader.wants_more()) {
        reader.finish();
    }
    EXPECT_EQ(reader.records(), static_cast<std::int64_t>(sink.values.size()));
    return {sink.values, reader.records_left_out(), reader.stop()};
}

// Records of short and long numbers, with exponents and a failed acceleration, long enough to
// fill several windows of the record loop.
std::string records_text(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::to_string(i) + ' ';
        switch (i % 5) {
            case 0:
                text += "1.25\n";
                break;
            case 1:
                text += "-3.5e-2\n";
                break;
            case 2:
                text += "0.12345678901234567890\n";
                break;
            case 3:
                text += "2e\n";  // not a number: the record counts with 0.0
                break;
            default:
                text += std::to_string(i) + ".5\n";
                break;
        }
    }
    return text;
}

// A sink smaller than the input takes the first records, as many as its room; one more record
// is reported as left out. Whatever the blocks and wherever the room ends.
TEST(RecordSink, TakesUpToItsRoomInAnyBlocks) {
    const std::string text = records_text(3000);
    const SinkRead all = read_in_blocks(text, text.size(), 1'000'000);
    ASSERT_EQ(all.values.size(), 3000u);
    EXPECT_FALSE(all.left_out);
    EXPECT_EQ(all.stop.reason, morvel::ReadEnd::input_end);
    for (const std::int64_t room : {0, 1, 2, 999, 1024, 1025, 2999, 3000}) {
        for (const std::size_t block : {text.size(), std::size_t{4096}, std::size_t{13}}) {
            const SinkRead r = read_in_blocks(text, block, room);
            const auto kept = static_cast<std::size_t>(room);
            const std::vector<double> first(all.values.begin(),
                                            all.values.begin() + static_cast<std::ptrdiff_t>(kept));
            EXPECT_EQ(bits(r.values), bits(first)) << "room " << room << ", block " << block;
            EXPECT_EQ(r.left_out, room < 3000) << "room " << room << ", block " << block;
            // A full sink ends reading at its capacity, as MAX_SAMPLES does.
            EXPECT_EQ(r.stop.reason, morvel::ReadEnd::capacity);
        }
    }
}

// A lone last time still counts, with 0.0, as long as the sink has room for it.
TEST(RecordSink, LoneTimeCountsWithinTheRoom) {
    EXPECT_EQ(read_in_blocks("0 1\n2", 64, 5).values, (std::vector<double>{1, 0}));
    const SinkRead full = read_in_blocks("0 1\n2", 64, 1);
    EXPECT_EQ(full.values, (std::vector<double>{1}));
    EXPECT_TRUE(full.left_out);
}

// read_records reads a file into any sink, up to its room.
TEST(RecordSink, ReadRecordsFromAFile) {
    namespace fs = std::filesystem;
    const std::string text = records_text(40'000);  // several read blocks
    const fs::path path = fs::temp_directory_path() /
                          ("morvel_sink_" + std::to_string(std::random_device{}()) + ".txt");
    std::ofstream(path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
    const SinkRead whole = read_in_blocks(text, text.size(), 1'000'000);
    for (const std::int64_t room : {std::int64_t{1'000'000}, std::int64_t{25'000}}) {
        morvel::os::Opened input = morvel::os::open_input(path.string());
        ASSERT_TRUE(input.file.is_open()) << path;
        ListSink sink(room);
        const morvel::ReadReport report = morvel::read_records(input.file, sink);
        EXPECT_EQ(report.error, 0);
        const auto kept =
            std::min<std::size_t>(whole.values.size(), static_cast<std::size_t>(room));
        EXPECT_EQ(
            bits(sink.values),
            bits({whole.values.begin(), whole.values.begin() + static_cast<std::ptrdiff_t>(kept)}));
        EXPECT_EQ(report.records_left_out, kept < whole.values.size());
    }
    fs::remove(path);
}

}  // namespace
