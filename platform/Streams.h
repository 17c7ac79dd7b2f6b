// Byte streams.
//
//   TStream        Read/Write (may be short), ReadBuffer/WriteBuffer (raise on
//                  a short transfer), Seek, Position, Size, CopyFrom
//   TMemoryStream  growable memory; LoadFromFile/SaveToFile (the file saved
//                  whole, as by LockedFile.h's CommitWhole), LoadFromStream
//   TFileStream    a file opened for reading (others may not write), created,
//                  or opened for reading and writing
//   OpenRegularFile  the opening of a file by name: regular files only,
//                  never blocking
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vcl {

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  virtual int64_t Read(void* buffer, int64_t count) = 0;
  virtual int64_t Write(const void* buffer, int64_t count) = 0;
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual void SetSize(int64_t newSize) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t p) { Seek(p, soBeginning); }
  virtual int64_t Size();

  void ReadBuffer(void* buffer, int64_t count);         // EReadError when short
  void WriteBuffer(const void* buffer, int64_t count);  // EWriteError when short
  // Copies count bytes from source's position (the whole source when 0).
  int64_t CopyFrom(TStream& source, int64_t count);
};

class TMemoryStream : public TStream {
public:
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  int64_t Size() override { return int64_t(data_.size()); }

  uint8_t* Memory() { return data_.data(); }
  const uint8_t* Memory() const { return data_.data(); }
  void Clear();
  void LoadFromStream(TStream& source);
  void SaveToStream(TStream& dest);
  void LoadFromFile(const std::string& fileName);
  void SaveToFile(const std::string& fileName);

private:
  std::vector<uint8_t> data_;
  int64_t position_ = 0;
};

constexpr unsigned fmOpenRead = 0x0000;
constexpr unsigned fmOpenWrite = 0x0001;
constexpr unsigned fmOpenReadWrite = 0x0002;
constexpr unsigned fmShareDenyWrite = 0x0020;
constexpr unsigned fmCreate = 0xFF00;

// Opens Name as open(2) does with Flags and Mode, for a regular file only:
// a folder, named pipe, device or socket under the name is refused at once,
// never waited on (it is looked at before it is opened, and opened without
// blocking, then looked at again). The descriptor, blocking as usual; or -1
// with Code (and errno) the error number and Reason its text: "Is a
// directory" (EISDIR), "It is a named pipe (FIFO), not a regular file"
// (likewise a socket or a device; EINVAL), or the system's text.
int OpenRegularFile(const std::string& Name, int Flags, unsigned Mode, int& Code, std::string& Reason);

class TFileStream : public TStream {
public:
  // Raises EFOpenError or EFCreateError with the file's name; a name that
  // is not a regular file is refused (OpenRegularFile).
  TFileStream(const std::string& fileName, unsigned mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  void SetSize(int64_t newSize) override;
  const std::string& FileName() const { return fileName_; }
  // The file's descriptor, and whether the stream holds the reader's lock
  // on it (fmShareDenyWrite): while it does, no writer changes the file.
  int Handle() const { return fd_; }
  bool HoldsReadLock() const { return readLock_; }

private:
  std::string fileName_;
  int fd_ = -1;
  bool readLock_ = false;
};

}  // namespace vcl
