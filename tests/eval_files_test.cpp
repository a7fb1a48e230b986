// Evaluation files: path joining, loading, failure exits, checksum and the
// readiness check.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "eval_test_util.h"
#include "evaluate_kppt.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// A fresh directory below the temp dir, removed at the end.
struct TempDir {
  TestTemp::TempDir dir{"eval_files_test"};
  fs::path path{dir.path};
  std::string str() const { return dir.path; }
};

// A death-test child runs the test again up to the statement and ends inside
// it, so its own directory is never destroyed: remove that at exit instead.
void remove_at_exit(const std::string& dir) {
  static std::string doomed;
  doomed = dir;
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(doomed, ec);
  });
}

// A sparse file of `size` bytes, zero except the given words.
void write_file(const fs::path& p, size_t size, const std::vector<std::pair<size_t, uint32_t>>& words = {}) {
  { std::ofstream(p, std::ios::binary); }
  fs::resize_file(p, size);
  std::FILE* f = std::fopen(p.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  for (auto [offset, w] : words) {
    std::fseek(f, long(offset), SEEK_SET);
    std::fwrite(&w, 4, 1, f);
  }
  std::fclose(f);
}

void write_zero_set(const fs::path& dir) {
  write_file(dir / Eval::KK_FILE_NAME, sizeof(Eval::KkTable));
  write_file(dir / Eval::KKP_FILE_NAME, sizeof(Eval::KkpTable));
  write_file(dir / Eval::KPP_FILE_NAME, sizeof(Eval::KppTable));
}

TEST(EvalFiles, PathJoining) {
  const struct {
    const char* dir;
    const char* expect;
  } cases[] = {
      {"eval", "eval/KK_synthesized.bin"}, {"eval/", "eval/KK_synthesized.bin"},
      {"", "KK_synthesized.bin"},          {"C:\\evals\\", "C:\\evals\\KK_synthesized.bin"},
      {"/a/b", "/a/b/KK_synthesized.bin"},
  };
  for (const auto& c : cases) EXPECT_EQ(Eval::eval_file_path(c.dir, Eval::KK_FILE_NAME), c.expect) << c.dir;
}

// The sum of 32-bit words over the three tables: one kpp element
// (board -1, turn 0) adds 65535, a kpp turn of 1 adds 65536.
TEST(EvalFiles, ChecksumOfWords) {
  Eval::make_tables_writable();
  const uint32_t base = Eval::calc_check_sum();
  const Eval::ValueKpp kpp_a = Eval::kpp[80][1547][1547], kpp_b = Eval::kpp[0][0][0];
  const Eval::ValueKk kk_a = Eval::kk[3][4];
  const Eval::ValueKkp kkp_a = Eval::kkp[80][80][1547];
  auto word = [](const auto& v) { return uint32_t(uint16_t(v[0])) | (uint32_t(uint16_t(v[1])) << 16); };
  const uint32_t removed =
      word(kpp_a) + word(kpp_b) + uint32_t(kk_a[0]) + uint32_t(kk_a[1]) + uint32_t(kkp_a[0]) + uint32_t(kkp_a[1]);

  Eval::kpp[80][1547][1547] = {-1, 0};
  Eval::kpp[0][0][0] = {0, 0};
  Eval::kk[3][4] = {0, 0};
  Eval::kkp[80][80][1547] = {0, 0};
  EXPECT_EQ(Eval::calc_check_sum(), base - removed + 65535u);
  Eval::kk[3][4] = {1, 2};
  Eval::kkp[80][80][1547] = {-4, 0};
  Eval::kpp[0][0][0] = {0, 1};
  EXPECT_EQ(Eval::calc_check_sum(), base - removed + 65535u + 3u - 4u + 65536u);

  Eval::kpp[80][1547][1547] = kpp_a;
  Eval::kpp[0][0][0] = kpp_b;
  Eval::kk[3][4] = kk_a;
  Eval::kkp[80][80][1547] = kkp_a;
  EXPECT_EQ(Eval::calc_check_sum(), base);
}

// Every element lands at its row-major byte offset, board half first.
TEST(EvalFiles, LoadPlacesElementsByOffset) {
  TempDir d;
  const size_t kk_off = (size_t(5) * 81 + 7) * 8;
  const size_t kkp_off = ((size_t(80) * 81 + 2) * 1548 + 1000) * 8;
  const size_t kpp_off = ((size_t(44) * 1548 + 150) * 1548 + 191) * 4;
  write_file(d.path / Eval::KK_FILE_NAME, sizeof(Eval::KkTable), {{kk_off, uint32_t(-3)}, {kk_off + 4, 9}});
  write_file(d.path / Eval::KKP_FILE_NAME, sizeof(Eval::KkpTable), {{kkp_off, 11}, {kkp_off + 4, uint32_t(-12)}});
  write_file(d.path / Eval::KPP_FILE_NAME, sizeof(Eval::KppTable),
             {{kpp_off, (uint32_t(7) << 16) | 0xFFFEu}, {sizeof(Eval::KppTable) - 4, 0x00010001u}});
  Eval::load_eval_impl(d.str() + "/");
  EXPECT_EQ(Eval::kk[5][7], (Eval::ValueKk{-3, 9}));
  EXPECT_EQ(Eval::kkp[80][2][1000], (Eval::ValueKkp{11, -12}));
  EXPECT_EQ(Eval::kpp[44][150][191], (Eval::ValueKpp{-2, 7}));
  EXPECT_EQ(Eval::kpp[80][1547][1547], (Eval::ValueKpp{1, 1}));
  EXPECT_EQ(Eval::kpp[44][191][150], (Eval::ValueKpp{0, 0}));
  EXPECT_EQ(Eval::calc_check_sum(), uint32_t(-3 + 9 + 11 - 12) + ((7u << 16) | 0xFFFEu) + 0x00010001u);

  // Loading again replaces everything.
  TempDir z;
  write_zero_set(z.path);
  Eval::load_eval_impl(z.str());
  // All-zero tables sum to 0.
  EXPECT_EQ(Eval::calc_check_sum(), 0u);
  // The feature maps of the learning code are filled by every load.
  EXPECT_EQ(Eval::inv_piece[Eval::BP_HAND_PAWN_OWN], Eval::BP_HAND_PAWN_OPP);
}

// Missing and wrong-sized files end the process with exit code 1 after
// the failure line (stdout is sent to stderr for the matcher).
TEST(EvalFilesDeathTest, MissingOrWrongSizedFileExitsWithCode1) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string message = "info string Error! open evaluation file failed\\.";
  const struct {
    const char* what;
    const char* file;
    long delta;  // size change; 0 removes the file
  } cases[] = {
      {"missing KK", Eval::KK_FILE_NAME, 0},  {"missing KPP", Eval::KPP_FILE_NAME, 0},
      {"short KKP", Eval::KKP_FILE_NAME, -1}, {"short KPP", Eval::KPP_FILE_NAME, -4096},
      {"long KK", Eval::KK_FILE_NAME, 8},
  };
  for (const auto& c : cases)
    for (const Eval::TableStorage how : {Eval::TableStorage::SHARED, Eval::TableStorage::PRIVATE}) {
      TempDir d;
      write_zero_set(d.path);
      const fs::path p = d.path / c.file;
      if (c.delta == 0) fs::remove(p);
      else fs::resize_file(p, size_t(long(fs::file_size(p)) + c.delta));
      EXPECT_EXIT(
          {
            dup2(2, 1);
            remove_at_exit(d.str());
            Eval::load_eval_impl(d.str(), how);
          },
          ::testing::ExitedWithCode(1), message)
          << c.what << (how == Eval::TableStorage::SHARED ? " shared" : " private");
    }
  // Control: a complete set loads and returns.
  TempDir ok;
  write_zero_set(ok.path);
  Eval::load_eval_impl(ok.str());
}

// First call loads from the configured directory (absolute: used as given, without a
// line naming it); later calls report a changed table once per call and do
// not reload.
TEST(EvalFiles, ReadinessLoadsOnceThenVerifies) {
  TempDir d;
  write_file(d.path / Eval::KK_FILE_NAME, sizeof(Eval::KkTable), {{8, 5}});
  write_file(d.path / Eval::KKP_FILE_NAME, sizeof(Eval::KkpTable));
  write_file(d.path / Eval::KPP_FILE_NAME, sizeof(Eval::KppTable));

  testing::internal::CaptureStdout();
  Eval::is_ready_eval(d.str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(Eval::kk[0][1][0], 5);
  EXPECT_EQ(Eval::eval_sum, 5u);

  // A later directory change has no effect; the tables are only verified.
  testing::internal::CaptureStdout();
  Eval::is_ready_eval("no/such/dir");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // A writable copy keeps the contents; then one changed word is noticed.
  EXPECT_TRUE(Eval::table_is_shared(Eval::TABLE_KPP));
  Eval::make_tables_writable();
  EXPECT_FALSE(Eval::table_is_shared(Eval::TABLE_KPP));
  testing::internal::CaptureStdout();
  Eval::is_ready_eval(d.str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  Eval::kpp[10][20][30] = {1, 0};
  for (int i = 0; i < 2; ++i) {
    testing::internal::CaptureStdout();
    Eval::is_ready_eval(d.str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error! : evaluate memory is corrupted\n");
  }
  Eval::kpp[10][20][30] = {0, 0};
  testing::internal::CaptureStdout();
  Eval::is_ready_eval(d.str());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A set with a few marked words (one near the end of each table).
void write_marked_set(const fs::path& dir, uint32_t mark) {
  write_file(dir / Eval::KK_FILE_NAME, sizeof(Eval::KkTable), {{8, mark}});
  write_file(dir / Eval::KKP_FILE_NAME, sizeof(Eval::KkpTable), {{sizeof(Eval::KkpTable) - 4, mark + 1}});
  write_file(dir / Eval::KPP_FILE_NAME, sizeof(Eval::KppTable),
             {{(2 * 1548 + 1) * 4, mark + 2}, {sizeof(Eval::KppTable) - 4, mark + 3}});
}

uint32_t marked_sum(uint32_t mark) { return 4 * mark + 6; }

uint32_t file_word(const fs::path& p, size_t offset) {
  uint32_t w = 0;
  std::ifstream(p, std::ios::binary).seekg(long(offset)).read(reinterpret_cast<char*>(&w), 4);
  return w;
}

// Both ways of loading give the same tables; only the shared one is a
// mapping of the files.
TEST(EvalStorage, SharedAndPrivateLoadsHoldTheSameTables) {
  TempDir d;
  write_marked_set(d.path, 100);
  for (const Eval::TableStorage how :
       {Eval::TableStorage::SHARED, Eval::TableStorage::PRIVATE, Eval::TableStorage::SHARED}) {
    Eval::load_eval_impl(d.str(), how);
    const bool shared = how == Eval::TableStorage::SHARED;
    for (int t = 0; t < Eval::TABLE_NB; ++t) EXPECT_EQ(Eval::table_is_shared(Eval::TableId(t)), shared) << t;
    EXPECT_EQ(Eval::kk[0][1][0], 100);
    EXPECT_EQ(Eval::kkp[80][80][1547][1], 101);
    EXPECT_EQ(Eval::kpp[0][2][1][0], 102);
    EXPECT_EQ(Eval::kpp[80][1547][1547][0], 103);
    EXPECT_EQ(Eval::calc_check_sum(), marked_sum(100));
  }
}

// Writing into a shared table is a fault, never a change of the file.
TEST(EvalStorageDeathTest, SharedTablesAreReadOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir d;
  write_marked_set(d.path, 7);
  Eval::load_eval_impl(d.str());
  // The child dies by the fault, so it removes its own copy of the directory
  // first (the mapping outlives the files).
  EXPECT_DEATH(
      {
        fs::remove_all(d.path);
        Eval::kpp[40][500][600][1] = 1;
      },
      "");
  EXPECT_EQ(file_word(d.path / Eval::KPP_FILE_NAME, ((size_t(40) * 1548 + 500) * 1548 + 600) * 4), 0u);
}

// The writable copy keeps the contents and its writes stay in the process.
TEST(EvalStorage, WritableCopyNeverWritesTheFile) {
  TempDir d;
  write_marked_set(d.path, 20);
  Eval::load_eval_impl(d.str());
  Eval::make_tables_writable();
  for (int t = 0; t < Eval::TABLE_NB; ++t) EXPECT_FALSE(Eval::table_is_shared(Eval::TableId(t)));
  EXPECT_EQ(Eval::calc_check_sum(), marked_sum(20));
  Eval::kk[0][1][0] = 5;
  Eval::kkp[80][80][1547][1] = 6;
  Eval::kpp[80][1547][1547][0] = 7;
  EXPECT_EQ(Eval::calc_check_sum(), marked_sum(20) - 20 - 21 - 23 + 5 + 6 + 7);
  EXPECT_EQ(file_word(d.path / Eval::KK_FILE_NAME, 8), 20u);
  EXPECT_EQ(file_word(d.path / Eval::KKP_FILE_NAME, sizeof(Eval::KkpTable) - 4), 21u);
  EXPECT_EQ(file_word(d.path / Eval::KPP_FILE_NAME, sizeof(Eval::KppTable) - 4), 23u);
  // A second call has nothing left to copy.
  Eval::make_tables_writable();
  EXPECT_EQ(Eval::kpp[80][1547][1547][0], 7);
}

// Table files are replaced by renaming a complete new file over them, so an
// engine that maps the old one goes on reading it unchanged (a file cut
// short under a mapping would kill that engine).
TEST(EvalStorage, RewritingAFileLeavesTheMappingIntact) {
  TempDir d;
  write_marked_set(d.path, 30);
  Eval::load_eval_impl(d.str());
  const std::vector<uint32_t> words(sizeof(Eval::KkTable) / 4, 9);
  const fs::path kk_file = d.path / Eval::KK_FILE_NAME;
  ASSERT_TRUE(Eval::write_table_file(kk_file.string(), words.data(), sizeof(Eval::KkTable)));
  EXPECT_EQ(file_word(kk_file, 8), 9u);
  EXPECT_EQ(fs::file_size(kk_file), sizeof(Eval::KkTable));
  EXPECT_EQ(Eval::kk[0][1][0], 30);
  EXPECT_EQ(Eval::calc_check_sum(), marked_sum(30));
  // No temporary file is left behind, also when the target cannot be written.
  EXPECT_FALSE(Eval::write_table_file((d.path / "no_dir" / "x.bin").string(), words.data(), 4));
  EXPECT_EQ(std::distance(fs::directory_iterator(d.path), fs::directory_iterator()), 3);
}

}  // namespace
