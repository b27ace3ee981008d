#include <gtest/gtest.h>

#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/run_binary.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tilecast {
namespace {

// What a stream holds from its start, read back.
std::string ReadBack(std::FILE* stream) {
  std::string text(64, '\0');
  if (std::fflush(stream) != 0 || std::fseek(stream, 0, SEEK_SET) != 0) return "(cannot read back)";
  text.resize(std::fread(text.data(), 1, text.size(), stream));
  return text;
}

// The threads of a parallel run each open one at the same moment: every one
// must be a file of its own, or one input's lines end up among another's.
TEST(ScratchStream, StreamsOpenedAtOnceAreFilesOfTheirOwn) {
  constexpr int kThreads = 16;
  constexpr int kStreamsEach = 8;
  std::latch start(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      std::vector<std::FILE*> streams;
      for (int k = 0; k < kStreamsEach; ++k) streams.push_back(platform::OpenScratchStream());
      for (int k = 0; k < kStreamsEach; ++k) {
        if (streams[k] != nullptr) std::fprintf(streams[k], "stream %d of thread %d", k, t);
      }
      for (int k = 0; k < kStreamsEach; ++k) {
        const std::string expected = "stream " + std::to_string(k) + " of thread " + std::to_string(t);
        const std::string found = streams[k] == nullptr ? "(no stream)" : ReadBack(streams[k]);
        if (found != expected) failures[t] += "wanted \"" + expected + "\", read \"" + found + "\"\n";
      }
      for (std::FILE* stream : streams) {
        if (stream != nullptr) std::fclose(stream);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

#ifdef _WIN32
// In the user's temporary folder, where an ordinary user may write (not the
// root of the drive), and gone once closed.
TEST(ScratchStream, LivesInTheTemporaryFolderUntilClosed) {
  const testing::ScratchFolder folder;
  const std::wstring temporary = folder.path().wstring() + L"\\";
  wchar_t kept[32768];
  const DWORD kept_length = ::GetEnvironmentVariableW(L"TMP", kept, 32768);
  ASSERT_TRUE(::SetEnvironmentVariableW(L"TMP", temporary.c_str()));
  std::FILE* const stream = platform::OpenScratchStream();
  const std::vector<std::string> while_open = folder.Names();
  if (stream != nullptr) std::fclose(stream);
  const std::vector<std::string> once_closed = folder.Names();
  ::SetEnvironmentVariableW(L"TMP", kept_length > 0 ? kept : nullptr);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(while_open.size(), 1U);
  EXPECT_TRUE(once_closed.empty());
}
#endif

}  // namespace
}  // namespace tilecast
