#pragma once
// The run's command trace: the transcript of the real run, kept beside the record for the updates. It
// is held in memory until an update's download is about to start; then what it holds goes into its
// file, synced, and what follows is held again until the update has ended, so that the disk never
// holds up the drive. A run without an update leaves no file. Every byte also goes at once to `also`
// when given (the transcript a test asked for).
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>

namespace record {

class TraceStream : public std::ostream {
 public:
  explicit TraceStream(std::ostream* also = nullptr);
  ~TraceStream() override;
  TraceStream(const TraceStream&) = delete;
  TraceStream& operator=(const TraceStream&) = delete;

  // From now on into `path` (0600): what is held so far, synced; what follows is held. False with
  // `why` when the file cannot be written (the trace is then held in memory as before).
  bool keepIn(const std::filesystem::path& path, std::string& why);
  // What was held goes into the file, and every line after it as it comes.
  void letOut();

 private:
  class Buffer : public std::streambuf {
   public:
    std::ostream* also = nullptr;
    std::string held;
    int fd = -1;
    bool holding = true;
    bool writeHeld();

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
  };
  Buffer buffer_;
};

}  // namespace record
