// The probability workspace as the decoder leaves it: its extent, its
// initial value and the adaptation of single cells.
#include <gtest/gtest.h>

#include <algorithm>

#include "exact_decode.h"
#include "lzma_test_encoder.h"

namespace {

constexpr uint32_t sentinel = 0xDEADBEEF;

class Workspace : public testing::Test {
 protected:
  void SetUp() override { preset_workspace(host_workspace_size, sentinel); }
};

// Set-up fills exactly 1846 + (768 << (lc + lp)) cells with 1024, even when
// the input then turns out too short to start.
TEST_F(Workspace, FillsExactlyTheCellsForLcAndLp) {
  struct FillCase {
    LzmaProperties properties;
    uint32_t cells;
  };
  for (const FillCase& c :
       {FillCase{{0, 0, 0}, 2614}, FillCase{{1, 2, 2}, 7990}, FillCase{{3, 0, 2}, 7990},
        FillCase{{4, 4, 4}, 198454}, FillCase{{8, 4, 4}, 3147574}}) {
    preset_workspace(host_workspace_size, sentinel);
    EXPECT_EQ(decode_exact({}, c.properties, 1).result, decode_data_error);
    const std::vector<uint32_t> cells = workspace_cells_now(host_workspace_size);
    const auto first_other =
        std::find_if(cells.begin(), cells.end(), [](uint32_t v) { return v != 1024; });
    EXPECT_EQ(first_other - cells.begin(), c.cells)
        << "lc " << c.properties.lc << " lp " << c.properties.lp;
    EXPECT_TRUE(std::all_of(first_other, cells.end(), [](uint32_t v) { return v == sentinel; }));
  }
}

// The first bit on a fresh cell: bound 0x7FFFFC00 splits 0 (cell 1056) from
// 1 (cell 992); the first byte plays no part.
TEST_F(Workspace, FirstBitMovesItsCellByOneThirtySecond) {
  struct FirstBitCase {
    std::array<uint8_t, 5> bytes;
    uint32_t cell;
  };
  for (const FirstBitCase& c : {FirstBitCase{{0x00, 0x7F, 0xFF, 0xFB, 0xFF}, 1056},
                                FirstBitCase{{0xAB, 0x7F, 0xFF, 0xFB, 0xFF}, 1056},
                                FirstBitCase{{0x00, 0x7F, 0xFF, 0xFC, 0x00}, 992},
                                FirstBitCase{{0x00, 0x00, 0x00, 0x00, 0x00}, 1056},
                                FirstBitCase{{0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 992}}) {
    decode_exact(c.bytes, {3, 0, 2}, 1);
    EXPECT_EQ(workspace_cells_now(1)[lzma::IsMatch], c.cell) << std::hex << +c.bytes[3];
  }
}

// A cell that decodes the same bit again and again reaches its bound after
// 127 bits and stays there: 2017 for 0s, 31 for 1s. Literals 0xFF at state 0
// with pb 0 and lc = lp = 0 reuse one IsMatch cell (bit 0) and the literal
// tree's root (bit 1).
TEST_F(Workspace, RepeatedBitsSaturateAt31And2017) {
  struct SaturationCase {
    uint32_t literals;
    uint32_t zeros_cell;
    uint32_t ones_cell;
  };
  const LzmaProperties props{0, 0, 0};
  for (const SaturationCase& c : {SaturationCase{1, 1056, 992}, SaturationCase{127, 2017, 31},
                                  SaturationCase{400, 2017, 31}}) {
    const EncodedStream s = encode_symbols(props, std::vector<Symbol>(c.literals, lit(0xFF)));
    EXPECT_EQ(decode_exact(s.payload, props, c.literals).result, decode_success);
    const std::vector<uint32_t> cells = workspace_cells_now(lzma::Literal + 2);
    EXPECT_EQ(cells[lzma::IsMatch], c.zeros_cell) << c.literals;
    EXPECT_EQ(cells[lzma::Literal + 1], c.ones_cell) << c.literals;
  }
  const EncodedStream s = encode_symbols(props, std::vector<Symbol>(126, lit(0xFF)));
  decode_exact(s.payload, props, 126);
  const std::vector<uint32_t> cells = workspace_cells_now(lzma::Literal + 2);
  EXPECT_LT(cells[lzma::IsMatch], 2017u);
  EXPECT_GT(cells[lzma::Literal + 1], 31u);
}

}  // namespace
