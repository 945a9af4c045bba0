// The text layer's hot paths against the cheapest thing that does the same
// amount of work: decoding a scoring record against widening its bytes, and
// reading a large project file against reading its bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/fs.h"
#include "support/temp_dir.h"
#include "text/text_file.h"
#include "text/utf.h"

namespace {

const std::string kAsciiRecord = "$R1DistanceCurrent:123.5;$Name:JUMPER ONE;$Points:1234.5;$Rank:12;";
// The literal is split before the last A because a hex escape takes every hex digit that follows:
// \x82A would be read as one number too large for a char.
const std::string kAccentedRecord = "$NameCurrent:M\xC3\xBCLLER J\xC3\xA9R\xC3\xB4ME \xC5\xBBY\xC5\x82" "A;";

void WidenBaseline(benchmark::State& state, const std::string& bytes) {
  std::u16string out;
  for (auto _ : state) {
    out.resize(bytes.size());
    // The cast stops sign extension where char is signed: byte 0xC3 must widen to 0x00C3, not
    // 0xFFC3.
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
    benchmark::DoNotOptimize(out.data());
    out.clear();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

void Decode(benchmark::State& state, const std::string& bytes) {
  std::u16string out;
  for (auto _ : state) {
    kv::AppendUtf8AsUtf16(bytes, out);
    benchmark::DoNotOptimize(out.data());
    // The decoder appends, so without this clear() the text would grow by one record on every
    // pass.
    out.clear();
  }
  // Counts input bytes, as the baseline does. An accented record decodes to fewer units than it
  // has bytes, so counting output would skew the comparison.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK_CAPTURE(WidenBaseline, ascii_record, kAsciiRecord);
BENCHMARK_CAPTURE(Decode, ascii_record, kAsciiRecord);
BENCHMARK_CAPTURE(WidenBaseline, accented_record, kAccentedRecord);
BENCHMARK_CAPTURE(Decode, accented_record, kAccentedRecord);

// 10,000 project lines of about 120 units.
class ProjectFile : public benchmark::Fixture {
 public:
  void SetUp(const benchmark::State&) override {
    // The library calls SetUp again for each run of a benchmark, including those that settle the
    // iteration count. A filled path_ means this fixture object has already written its file.
    if (!path_.empty()) return;
    std::u16string text;
    for (int i = 0; i < 10000; ++i) {
      text += u"12,RGN,FLG,Jumper One,0,1,30,JUMPER One,88.5,101.5,-3.2,4,121.3,88.9,99.0,2.1,7,241.0,"
              u"17.5,18.0,17.5,17.0,18.0,17.0,17.5,17.0,17.0,17.5\n";
    }
    int error = 0;
    path_ = dir_.u16("project.KestrelProj");
    kv::WriteNewFile(path_, kv::Utf16FileBytes(text), false, error);
  }

 protected:
  kv::test::TempDir dir_;
  std::u16string path_;
};

BENCHMARK_F(ProjectFile, RawBytesBaseline)(benchmark::State& state) {
  // Allocated once, so a pass costs only the open, the reads in 64 KiB pieces and the close.
  std::string block(64 * 1024, '\0');
  for (auto _ : state) {
    std::FILE* file = std::fopen(kv::Utf16ToUtf8(path_).c_str(), "rb");
    size_t total = 0;
    while (size_t got = std::fread(block.data(), 1, block.size(), file)) total += got;
    std::fclose(file);
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK_F(ProjectFile, UnicodeLines)(benchmark::State& state) {
  std::string bytes;
  std::u16string text;
  for (auto _ : state) {
    int error = 0;
    // The size passed is 16,777,216 bytes, well above the file's roughly 2.7 MB (10,000 lines of
    // 136 two-byte units).
    kv::ReadWholeFile(path_, size_t{16} << 20, bytes, error);
    kv::DecodeUnicodeFile(bytes, text, error);
    // Made anew in each pass, so that the walk starts at the first line of the text just decoded.
    kv::TextLines<char16_t> lines(text);
    std::u16string_view piece;
    size_t count = 0;
    while (lines.NextPiece(piece)) ++count;
    benchmark::DoNotOptimize(count);
  }
}

}  // namespace

BENCHMARK_MAIN();
