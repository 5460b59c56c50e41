/*
 * Copies whole files and streams piece by piece, either unchanged or as a compressed copy: a
 * 17-byte head of marker and level, then packed pieces, each led by a 4-byte length. The public
 * functions lock the engine files, wrap the two ends as a TSource and a TSink, and let Run choose
 * between CopyPlain, Compress and Expand. The locks are held until the copy ends, because pieces
 * are transferred from the current position and not from a given offset. The sink's Finish follows
 * the last piece, and progress goes from 0 to 100 around the whole.
 */
#include "engine/files/file_copy.h"

#include <algorithm>
#include <cstring>
#include <istream>
#include <ostream>
#include <span>
#include <vector>

#include "engine/core/data_engine.h"
#include "engine/files/engine_file.h"

namespace tarnix {

namespace {

// The largest compressed piece a copy may hold. Pieces go through the engine's compression
// hooks, which may be replaced, so this is a sanity bound on stored lengths rather than
// zlib's own; the writer refuses what the reader would refuse.
constexpr std::uint32_t MaxPieceBytes = 2 * CopyPieceSize;

// Passes percentages to the caller's callback, if one is set. It keeps a reference to the options,
// so they must outlive the copy.
class TProgress {
 public:
  TProgress(const TCopyOptions& options, std::string name)
      : Options_(options), Name_(std::move(name)) {}
  void Start() { Report(0); }
  void Update(std::int64_t done, std::int64_t total) {
    // A stream source has size -1, so its copy reports just the 0 of Start and the 100 of Finish.
    if (total <= 0) return;
    // Held at 99 so that 100 is left to Finish. With a step of 10 and 1000 bytes in all, 95 bytes
    // done give 9 and no report, 100 bytes give 10 and a report. A step of 0 or less acts as 1, or
    // an unchanged percentage would be reported again.
    const int percent = static_cast<int>(std::min<std::int64_t>(99, done * 100 / total));
    if (percent - Last_ >= std::max(1, Options_.ProgressStep)) Report(percent);
  }
  void Finish() { Report(100); }

 private:
  void Report(int percent) {
    Last_ = percent;
    if (Options_.OnProgress) Options_.OnProgress(Name_, percent);
  }
  const TCopyOptions& Options_;
  std::string Name_;
  int Last_ = 0;
};

// Where bytes come from: an engine file from its start, or a stream.
class TSource {
 public:
  virtual ~TSource() = default;
  // Up to count bytes; fewer only at the end.
  virtual std::uint32_t Read(void* buffer, std::uint32_t count) = 0;
  virtual std::int64_t Size() = 0;  // -1 when unknown
  // The engine file whose name is shown in progress reports and stream errors; for a stream source
  // it is the destination.
  virtual TEngineFile& Blame() = 0;
};

// Takes the pieces in order, then one Finish. The copy loops never pass Write a count of 0, which
// a file sink would turn into a truncation.
class TSink {
 public:
  virtual ~TSink() = default;
  virtual void Write(const void* buffer, std::uint32_t count) = 0;
  virtual void Finish() = 0;
};

class TFileSource : public TSource {
 public:
  explicit TFileSource(TEngineFile& file) : File_(file) {
    // GetFileSize puts the position back where it was, so the seek to the start is still needed.
    Size_ = File_.GetFileSize();
    File_.SeekFile(soBeginning, 0);
  }
  std::uint32_t Read(void* buffer, std::uint32_t count) override {
    // A short read is how the end shows itself, so it must not raise here.
    return File_.ReadBuffer(buffer, count, true);
  }
  std::int64_t Size() override { return Size_; }
  TEngineFile& Blame() override { return File_; }

 private:
  TEngineFile& File_;
  std::int64_t Size_ = 0;
};

// Writes through the virtual WriteBuffer, so a file kind that overrides it, as TBufferedFile does
// to tell its owner, sees each piece and the final truncation.
class TFileSink : public TSink {
 public:
  explicit TFileSink(TEngineFile& file) : File_(file) { File_.SeekFile(soBeginning, 0); }
  void Write(const void* buffer, std::uint32_t count) override { File_.WriteBuffer(buffer, count); }
  // Cuts off whatever the file held beyond the copy.
  void Finish() override { File_.WriteBuffer(nullptr, 0); }

 private:
  TEngineFile& File_;
};

class TStreamSource : public TSource {
 public:
  TStreamSource(std::istream& stream, TEngineFile& blame) : Stream_(stream), Blame_(blame) {}
  std::uint32_t Read(void* buffer, std::uint32_t count) override {
    Stream_.read(static_cast<char*>(buffer), count);
    // Reaching the end sets the eof and fail bits but not the bad bit, so bad() picks out real
    // errors; the end shows as a short or zero gcount.
    if (Stream_.bad()) Blame_.RaiseFileError(TARNIX_READERR);
    return static_cast<std::uint32_t>(Stream_.gcount());
  }
  std::int64_t Size() override { return -1; }
  TEngineFile& Blame() override { return Blame_; }

 private:
  std::istream& Stream_;
  TEngineFile& Blame_;
};

class TStreamSink : public TSink {
 public:
  TStreamSink(std::ostream& stream, TEngineFile& blame) : Stream_(stream), Blame_(blame) {}
  void Write(const void* buffer, std::uint32_t count) override {
    Stream_.write(static_cast<const char*>(buffer), count);
    if (!Stream_) Blame_.RaiseFileError(TARNIX_WRITEERR);
  }
  void Finish() override {
    // A buffering stream may fail only when its bytes are pushed out, so the state is tested again
    // after the flush.
    Stream_.flush();
    if (!Stream_) Blame_.RaiseFileError(TARNIX_WRITEERR);
  }

 private:
  std::ostream& Stream_;
  TEngineFile& Blame_;
};

// Stores the lowest byte first whatever the machine's own order, so 272 becomes 16, 1, 0, 0 and
// GetUInt32 reads it back the same anywhere.
void PutUInt32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t GetUInt32(const std::uint8_t* in) {
  return static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
         static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
}

[[noreturn]] void Raise(TErrorCode code) {
  DataEngine().RaiseError(code);
}

void CopyPlain(TSource& source, TSink& sink, TProgress& progress) {
  std::vector<std::uint8_t> piece(CopyPieceSize);
  const std::int64_t total = source.Size();
  std::int64_t done = 0;
  for (;;) {
    const std::uint32_t n = source.Read(piece.data(), CopyPieceSize);
    // Leaves before Write, since 0 bytes would cut a file sink. An empty source goes straight to
    // Finish, which leaves a destination file empty.
    if (n == 0) break;
    sink.Write(piece.data(), n);
    done += n;
    progress.Update(done, total);
    // A short piece is the last one by the contract of Read, so no further read is needed.
    if (n < CopyPieceSize) break;
  }
  sink.Finish();
}

void Compress(TSource& source, TSink& sink, int level, TProgress& progress) {
  // Checked before the head is written, so a level out of range raises while the destination's
  // bytes are still untouched.
  if (level < 1 || level > 9) Raise(TARNIX_COMPRESS);
  std::uint8_t head[17];
  std::memcpy(head, CompressedCopyMarker.data(), CompressedCopyMarker.size());
  head[16] = static_cast<std::uint8_t>(level);
  sink.Write(head, sizeof head);
  std::vector<std::uint8_t> piece(CopyPieceSize);
  const TEngineHooks& hooks = DataEngine().Hooks();
  const std::int64_t total = source.Size();
  std::int64_t done = 0;
  for (;;) {
    const std::uint32_t n = source.Read(piece.data(), CopyPieceSize);
    if (n == 0) break;
    const TBytes packed = hooks.Compress(std::span(piece.data(), n), level);
    // An empty result is refused too, because its length prefix would be 0, which Expand rejects.
    if (packed.empty() || packed.size() > MaxPieceBytes) Raise(TARNIX_COMPRESS);
    std::uint8_t prefix[4];
    PutUInt32(prefix, static_cast<std::uint32_t>(packed.size()));
    sink.Write(prefix, sizeof prefix);
    sink.Write(packed.data(), static_cast<std::uint32_t>(packed.size()));
    // Counts bytes before packing, to match total, which is the size of the unpacked source.
    done += n;
    progress.Update(done, total);
    if (n < CopyPieceSize) break;
  }
  sink.Finish();
}

// Reads the 17-byte head; false (nothing consumed beyond it) when it is not a compressed copy.
bool ReadHead(TSource& source, std::uint8_t (&head)[17], std::uint32_t& got) {
  // got may be below 17 for a short source; Run needs the exact count to replay those bytes when
  // it copies the source as plain.
  got = source.Read(head, sizeof head);
  return got == sizeof head &&
         std::memcmp(head, CompressedCopyMarker.data(), CompressedCopyMarker.size()) == 0 &&
         head[16] >= 1 && head[16] <= 9;
}

void Expand(TSource& source, TSink& sink, TProgress& progress) {
  std::vector<std::uint8_t> packed(MaxPieceBytes);
  const TEngineHooks& hooks = DataEngine().Hooks();
  const std::int64_t total = source.Size();
  // Starts behind the head that ReadHead consumed and counts packed bytes, as total is the packed
  // size: after a first piece of 272 bytes, done is 17 + 4 + 272 = 293.
  std::int64_t done = 17;
  for (;;) {
    std::uint8_t prefix[4];
    const std::uint32_t got = source.Read(prefix, 4);
    if (got == 0) break;
    // No bytes at all is the regular end, but 1 to 3 bytes are a cut-off prefix and become length
    // 0, which the next test refuses. Its upper bound also keeps the following read inside packed.
    const std::uint32_t length = got == 4 ? GetUInt32(prefix) : 0;
    if (length == 0 || length > MaxPieceBytes) Raise(TARNIX_UNCOMPRESS);
    if (source.Read(packed.data(), length) != length) Raise(TARNIX_UNCOMPRESS);
    const TBytes piece = hooks.Decompress(std::span(packed.data(), length), CopyPieceSize);
    // No writer stores an empty piece, and writing 0 bytes would cut the file.
    if (piece.empty()) Raise(TARNIX_UNCOMPRESS);
    sink.Write(piece.data(), static_cast<std::uint32_t>(piece.size()));
    done += 4 + length;
    progress.Update(done, total);
  }
  sink.Finish();
}

// Holds the I/O locks of two files, always in one order so that two copies cannot deadlock.
class TPairIOLock {
 public:
  TPairIOLock(TEngineFile& a, TEngineFile& b) {
    First_ = &a;
    Second_ = &b;
    // std::less orders pointers to unrelated objects consistently, which the plain < operator does
    // not promise.
    if (std::less<TBaseFile*>()(b.BaseFile(), a.BaseFile())) std::swap(First_, Second_);
    First_->EnterIO();
    Second_->EnterIO();
  }
  ~TPairIOLock() {
    Second_->LeaveIO();
    First_->LeaveIO();
  }
  TPairIOLock(const TPairIOLock&) = delete;
  TPairIOLock& operator=(const TPairIOLock&) = delete;

 private:
  TEngineFile* First_;
  TEngineFile* Second_;
};

// Sends head back in front of the rest of a source that turned out to be plain.
class TReplaySource : public TSource {
 public:
  TReplaySource(TSource& inner, const std::uint8_t* head, std::uint32_t count)
      : Inner_(inner), Head_(head, head + count) {}
  // Fills the request from the head first and from the inner source after it, because CopyPlain
  // takes a short piece as the end. A first request for 100 bytes with a 17-byte head gets those
  // 17 and up to 83 more.
  std::uint32_t Read(void* buffer, std::uint32_t count) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    while (done < count && Next_ < Head_.size()) out[done++] = Head_[Next_++];
    if (done < count) done += Inner_.Read(out + done, count - done);
    return done;
  }
  std::int64_t Size() override { return Inner_.Size(); }
  TEngineFile& Blame() override { return Inner_.Blame(); }

 private:
  TSource& Inner_;
  std::vector<std::uint8_t> Head_;
  std::size_t Next_ = 0;
};

// expand demands a compressed source and detect accepts either kind; with neither set, the level
// in options decides between packing and a plain copy.
void Run(TSource& source, TSink& sink, const TCopyOptions& options, bool expand, bool detect) {
  TProgress progress(options, source.Blame().GetFileName());
  progress.Start();
  if (!expand && !detect) {
    if (options.CompressionLevel > 0) {
      Compress(source, sink, options.CompressionLevel, progress);
    } else {
      CopyPlain(source, sink, progress);
    }
  } else {
    std::uint8_t head[17];
    std::uint32_t got = 0;
    if (ReadHead(source, head, got)) {
      Expand(source, sink, progress);
    } else if (detect) {
      TReplaySource replay(source, head, got);
      CopyPlain(replay, sink, progress);
    } else {
      Raise(TARNIX_UNCOMPRESS);
    }
  }
  progress.Finish();
}

}  // namespace

void CopyFile(TEngineFile& source, TEngineFile& dest, const TCopyOptions& options) {
  TPairIOLock io(source, dest);
  TFileSource from(source);
  TFileSink to(dest);
  Run(from, to, options, false, false);
}

void ExpandFile(TEngineFile& source, TEngineFile& dest, const TCopyOptions& options) {
  TPairIOLock io(source, dest);
  TFileSource from(source);
  TFileSink to(dest);
  // The level is just a switch here: above 0 the source must be a compressed copy, of whatever
  // level its head names; otherwise the bytes are copied as they are.
  Run(from, to, options, options.CompressionLevel > 0, false);
}

void RestoreFile(TEngineFile& source, TEngineFile& dest, const TCopyOptions& options) {
  TPairIOLock io(source, dest);
  TFileSource from(source);
  TFileSink to(dest);
  // The level in options plays no part, since the head of the source decides.
  Run(from, to, options, false, true);
}

void CopyFileToStream(TEngineFile& source, std::ostream& stream, const TCopyOptions& options) {
  TEngineIOLock io(source);
  TFileSource from(source);
  // The source lends its name to errors in writing the stream.
  TStreamSink to(stream, source);
  Run(from, to, options, false, false);
}

// Only the destination has a lock to take. The stream is read from where it stands, not from its
// beginning.
void CopyStreamToFile(std::istream& stream, TEngineFile& dest, const TCopyOptions& options) {
  TEngineIOLock io(dest);
  TStreamSource from(stream, dest);
  TFileSink to(dest);
  Run(from, to, options, options.CompressionLevel > 0, false);
}

}  // namespace tarnix
