// Every kernel of the table at every level against the reference kernel,
// one by one, on random cells of the whole int32 range and on the byte
// range the pipeline hands them, at lengths that leave tails after the
// vector loops. (The cut, the resampling and the slant scores are compared
// through their stages in the other tests of this folder.)
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "optimised/raster_fixture.h"
#include "pipeline/kernel_selection.h"

namespace talvik {
namespace {

// Each expected value in these tests comes from this table, never from a constant, so a test shows
// that a level agrees with the reference and not that the reference itself is right.
const KernelTable& reference() { return kernelTable(SimdLevel::Reference); }

// One draw is made per cell, from 0 to 255 or from the whole int32 range. A count of 0 gives an
// empty vector whose data() may be null, so a kernel called with that count must not touch the
// pointer.
std::vector<int32_t> randomCells(int count, bool bytesOnly, std::mt19937& generator) {
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> byte(0, 255);
    std::vector<int32_t> cells(static_cast<size_t>(count));
    for (int32_t& cell : cells) {
        cell = bytesOnly ? byte(generator) : any(generator);
    }
    return cells;
}

// The values are drawn as int and narrowed, because uint8_t is not a type the standard allows for
// uniform_int_distribution. The bound `high` is inclusive and has to stay within 0 to 255, or the
// cast would wrap.
std::vector<uint8_t> randomBytes(int count, int high, std::mt19937& generator) {
    std::uniform_int_distribution<int> value(0, high);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(value(generator));
    }
    return bytes;
}

// The lengths sit on and around multiples of 4, 8 and 16, with 0 for the empty call. For example,
// 17 leaves one cell after a group of sixteen, and 125 leaves 5 after groups of eight and 13 after
// groups of sixteen.
constexpr int kCounts[] = {0, 1, 3, 4, 7, 8, 15, 16, 17, 31, 33, 125, 1000, 125000};

TEST(Kernels, SumsAndCounts) {
    // The generator runs on through all levels, so each level gets other cells, and a level's data
    // depend on which levels ran before it. Both sides of one comparison always read the same
    // vector.
    std::mt19937 generator(101);
    for (const SimdLevel level : test::availableLevels()) {
        const KernelTable& kernels = kernelTable(level);
        for (const int count : kCounts) {
            for (const bool bytesOnly : {true, false}) {
                SCOPED_TRACE(std::string(simdLevelName(level)) + ", " + std::to_string(count));
                const std::vector<int32_t> cells = randomCells(count, bytesOnly, generator);
                EXPECT_EQ(kernels.sumCells(cells.data(), count),
                          reference().sumCells(cells.data(), count));
                EXPECT_EQ(kernels.sumUnsignedCells(cells.data(), count),
                          reference().sumUnsignedCells(cells.data(), count));
                // The limits include the extremes: no int32 is below INT32_MIN, and every cell of
                // the byte range is below 256. The full-range cells also bring negative values to
                // the limits around 0.
                for (const int32_t limit : {INT32_MIN, -1, 0, 1, 128, 256, INT32_MAX}) {
                    EXPECT_EQ(kernels.countBelow(cells.data(), count, limit),
                              reference().countBelow(cells.data(), count, limit));
                }
            }
        }
    }
}

// Column sums over a whole raster, at the borders and in the middle, and the
// byte changes of every row.
TEST(Kernels, ColumnSumsAndRowChanges) {
    std::mt19937 generator(127);
    for (const SimdLevel level : test::availableLevels()) {
        const KernelTable& kernels = kernelTable(level);
        for (const bool bytesOnly : {true, false}) {
            SCOPED_TRACE(std::string(simdLevelName(level)) + (bytesOnly ? ", bytes" : ", any"));
            const std::vector<int32_t> raster = randomCells(kRasterSize, bytesOnly, generator);
            // The last start with 125 columns ends exactly on the raster's last column. A larger
            // start or width would run into the next row and, on the last row, past the end of the
            // raster.
            for (const int first : {0, 1, 437, kRasterWidth - 125}) {
                for (const int columns : {1, 3, 4, 125}) {
                    // The two buffers start with different values, so a column left unwritten, or
                    // sums added to what was there instead of replacing it, makes them differ.
                    std::vector<int64_t> sums(static_cast<size_t>(columns), 5);
                    std::vector<int64_t> expected(sums.size(), 7);
                    kernels.sumColumns(raster.data(), first, columns, sums.data());
                    reference().sumColumns(raster.data(), first, columns, expected.data());
                    EXPECT_EQ(sums, expected) << first << ", " << columns;
                }
            }
            // Runs of equal bytes as well as noise, so that both 0 and 1
            // bits fill whole words.
            std::vector<uint8_t> bytes = randomBytes(kRasterSize, 255, generator);
            // Runs of 97 equal bytes cycle through 0, 1 and 2: indices 0 to 96 hold 0, 97 to 193
            // hold 1, 194 to 290 hold 2, then 0 again. As 97 does not divide the row width, the
            // breaks fall on other columns from row to row. The second half of the raster keeps
            // its noise.
            for (int i = 0; i < kRasterSize / 2; ++i) {
                bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i / 97 % 3);
            }
            // Sixteen words give 1024 bits, enough for the 1000 columns of a row. The fills of 1
            // and 2 differ, so a word that is not written fails the comparison, and the spare bits
            // must agree as well.
            std::vector<uint64_t> words(static_cast<size_t>(kRasterHeight) * 16, 1);
            std::vector<uint64_t> expected(words.size(), 2);
            kernels.rowChangeBits(bytes.data(), kRasterHeight, words.data());
            reference().rowChangeBits(bytes.data(), kRasterHeight, expected.data());
            EXPECT_EQ(words, expected);
        }
    }
}

// A row of bytes as bits and bits back as bytes: rows of few values (so that
// whole words come out 0 and all ones) and rows whose last columns, the
// vector loops' tails, hold the value. Every word is written, the bits past
// column 999 stay 0, and no byte past column 999 is written.
TEST(Kernels, RowBitsBothWays) {
    std::mt19937 generator(131);
    for (const SimdLevel level : test::availableLevels()) {
        const KernelTable& kernels = kernelTable(level);
        SCOPED_TRACE(simdLevelName(level));
        for (int trial = 0; trial < 40; ++trial) {
            // Exactly one row, so that a read past its end shows under the
            // sanitizers.
            std::vector<uint8_t> row = randomBytes(kRasterWidth, trial % 2 == 0 ? 2 : 255, generator);
            // These are rows of the wide range, where a 1 is otherwise rare. The run covers
            // columns 955 to 999, so it crosses from the fifteenth group of 64 columns into the
            // last, partly filled one.
            if (trial % 4 == 1) {
                for (int x = kRasterWidth - 45; x < kRasterWidth; ++x) {
                    row[static_cast<size_t>(x)] = 1;
                }
            }
            // Rows drawn from 0 to 2 never hold 255, so that value asks for a result without any
            // match.
            for (const uint8_t value : {0, 1, 2, 255}) {
                std::vector<uint64_t> words(16, ~uint64_t{0});
                std::vector<uint64_t> expected(16, 0x5555);
                kernels.bitsEqualTo(row.data(), value, words.data());
                reference().bitsEqualTo(row.data(), value, expected.data());
                // This has to be an ASSERT: both word arrays are the input of the next kernel, and
                // its comparison means something only while they are equal.
                ASSERT_EQ(words, expected) << "trial " << trial << ", value " << int{value};

                // The 64 spare bytes and the row itself start at 77, a value bytesFromBits is not
                // asked to write, so a write past the row shows as a changed byte.
                std::vector<uint8_t> bytes(kRasterWidth + 64, 77);
                std::vector<uint8_t> expectedBytes(bytes.size(), 77);
                kernels.bytesFromBits(words.data(), 9, 4, bytes.data());
                reference().bytesFromBits(expected.data(), 9, 4, expectedBytes.data());
                ASSERT_EQ(bytes, expectedBytes) << "trial " << trial << ", value " << int{value};
            }
        }
    }
}

TEST(Kernels, StretchCells) {
    std::mt19937 generator(103);
    int32_t table[256];
    for (int v = 0; v < 256; ++v) {
        // Because 7 is odd, v * 7 modulo 256 gives each v a different entry, for example 37 * 7 =
        // 259 gives 3. A lookup at the wrong index therefore changes the result.
        table[v] = (v * 7) % 256;
    }
    const StretchMapping mapping{37.5, 1.25};
    for (const SimdLevel level : test::availableLevels()) {
        for (const int count : kCounts) {
            // Cells of the full range mostly lie outside 0 to 255 and have no entry in the table,
            // so a kernel must not index with them unchecked.
            for (const bool bytesOnly : {true, false}) {
                std::vector<int32_t> cells = randomCells(count, bytesOnly, generator);
                // The kernel works in place, so the copy for the reference must be taken before
                // either call.
                std::vector<int32_t> expected = cells;
                kernelTable(level).stretchCells(cells.data(), count, table, mapping);
                reference().stretchCells(expected.data(), count, table, mapping);
                EXPECT_EQ(cells, expected) << simdLevelName(level) << ", " << count;
            }
        }
    }
}

TEST(Kernels, SeedsAndGrowableBits) {
    std::mt19937 generator(107);
    for (const SimdLevel level : test::availableLevels()) {
        const KernelTable& kernels = kernelTable(level);
        for (const bool bytesOnly : {true, false}) {
            const std::vector<int32_t> cells = randomCells(kRasterWidth * 3, bytesOnly, generator);
            // The two largest limits would be INT32_MIN and -1 if read as signed, so a kernel that
            // compares them as signed numbers orders the cells differently.
            for (const uint32_t limit : {0u, 1u, 100u, 255u, 256u, 0x80000000u, 0xFFFFFFFFu}) {
                SCOPED_TRACE(std::string(simdLevelName(level)) + ", " + std::to_string(limit));
                // The shorter counts end inside a group: 999 leaves 7 cells after groups of eight
                // or sixteen, 33 leaves one, and 5 does not fill a group of eight.
                for (const int count : {kRasterWidth * 3, 999, 33, 5}) {
                    std::vector<uint8_t> seeds(static_cast<size_t>(count), 9);
                    std::vector<uint8_t> expected = seeds;
                    kernels.writeSeeds(seeds.data(), cells.data(), count, limit);
                    reference().writeSeeds(expected.data(), cells.data(), count, limit);
                    EXPECT_EQ(seeds, expected);
                }
                uint64_t words[16] = {};
                uint64_t expectedWords[16] = {};
                // Starting seven cells in moves the pointer by 28 bytes, so the kernel cannot
                // count on aligned input. The three rows of cells leave ample room behind that
                // start.
                kernels.growableBits(cells.data() + 7, limit, words);
                reference().growableBits(cells.data() + 7, limit, expectedWords);
                EXPECT_TRUE(test::sameBytes(words, expectedWords, sizeof words));
            }
        }
    }
}

// Cells in, then bytes between the smoothings: the byte passes see values
// of at most 254, as after a column pass.
TEST(Kernels, SmoothPasses) {
    std::mt19937 generator(109);
    for (const SimdLevel level : test::availableLevels()) {
        const KernelTable& kernels = kernelTable(level);
        for (int trial = 0; trial < 4; ++trial) {
            SCOPED_TRACE(std::string(simdLevelName(level)) + ", " + std::to_string(trial));
            const std::vector<int32_t> cells = randomCells(kRasterWidth, trial % 2 == 0, generator);
            std::vector<uint8_t> row(kRasterWidth, 1);
            std::vector<uint8_t> expectedRow = row;
            kernels.smoothRowFromCells(cells.data(), row.data());
            reference().smoothRowFromCells(cells.data(), expectedRow.data());
            EXPECT_EQ(row, expectedRow);

            const std::vector<uint8_t> above = randomBytes(kRasterWidth, 254, generator);
            const std::vector<uint8_t> centre = randomBytes(kRasterWidth, 254, generator);
            const std::vector<uint8_t> below = randomBytes(kRasterWidth, 254, generator);
            // The input is a fresh row and not the output of the pass before, so a difference in
            // one pass does not carry into the next comparison.
            kernels.smoothRowFromBytes(centre.data(), row.data());
            reference().smoothRowFromBytes(centre.data(), expectedRow.data());
            EXPECT_EQ(row, expectedRow);
            kernels.smoothColumnToBytes(above.data(), centre.data(), below.data(), row.data());
            reference().smoothColumnToBytes(above.data(), centre.data(), below.data(),
                                            expectedRow.data());
            EXPECT_EQ(row, expectedRow);
            // This pass writes int32 cells, so it needs a buffer of its own with four bytes to a
            // column.
            std::vector<int32_t> out(kRasterWidth, -1);
            std::vector<int32_t> expectedOut = out;
            kernels.smoothColumnToCells(above.data(), centre.data(), below.data(), out.data());
            reference().smoothColumnToCells(above.data(), centre.data(), below.data(),
                                            expectedOut.data());
            EXPECT_EQ(out, expectedOut);
        }
    }
}

TEST(Kernels, ScoringRaster) {
    std::mt19937 generator(113);
    for (const SimdLevel level : test::availableLevels()) {
        for (const bool bytesOnly : {true, false}) {
            for (const bool inverted : {true, false}) {
                // With the full range most cells do not fit a byte, so the way a level narrows
                // them is compared too.
                const std::vector<int32_t> cells = randomCells(kRasterSize, bytesOnly, generator);
                std::vector<uint8_t> bytes(kRasterSize);
                std::vector<uint8_t> expected(kRasterSize);
                // The return value and the filled raster are both results. Each call writes its
                // own buffer, so the order in which the macro's arguments are evaluated does not
                // matter.
                EXPECT_EQ(kernelTable(level).fillScoringRaster(cells.data(), bytes.data(),
                                                               inverted),
                          reference().fillScoringRaster(cells.data(), expected.data(), inverted))
                    << simdLevelName(level);
                // This check must come after the one above, since the calls inside that macro are
                // what fill the two buffers.
                EXPECT_EQ(bytes, expected) << simdLevelName(level);
            }
        }
    }
}

}  // namespace
}  // namespace talvik
