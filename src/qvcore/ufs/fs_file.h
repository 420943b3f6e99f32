#pragma once
// file_t: one open file of the unified file system.
//
// A file belongs to whoever opened it and is closed by destroying it (through
// the virtual destructor). It is used by one thread at a time: the position
// and the read-back buffer are not locked.
//
// Reads and writes are started with io_read / io_write, which hand back a
// request, and finished with wait (or given up with release). The
// non-virtual read / write / read_block do both steps; read goes through an
// 8 KiB read-back buffer when the file allows it, so that many small reads
// cost one transfer.

#include <cstdint>

#include "qvcore/strings/mstring.h"
#include "qvcore/ufs/fs_types.h"

namespace zarun {

class file_t {
 public:
  static constexpr uint64_t read_buffer_size = 8192;

  file_t(const file_t&) = delete;
  file_t& operator=(const file_t&) = delete;
  // Frees the read-back buffer and the path.
  virtual ~file_t();

  // ---- operations a file kind may override (base behaviour in brackets) ----
  // Fills the record for the open file. [false]
  virtual bool stat(fs_stat_t* record);
  // Whether `read` may use the read-back buffer for this request. [true]
  virtual bool use_read_buffer(void* buffer, uint64_t size);
  // Starts a transfer of `size` bytes at `offset`. Null is a failure. [null]
  virtual fs_io_request_t* io_read(void* buffer, uint64_t size, uint64_t offset);
  virtual fs_io_request_t* io_write(const void* buffer, uint64_t size, uint64_t offset);
  // Writes a buffer from the C heap at the position and, on success, frees it
  // (a null buffer is not freed). [write, then free]
  virtual bool write_adopt(void* heap_buffer, uint64_t size);
  // Whether a request has finished; never blocks. [false]
  virtual bool is_done(fs_io_request_t* request);
  // Blocks until the request has finished, gives it back and returns whether
  // exactly the requested number of bytes was transferred. [false]
  virtual bool wait(fs_io_request_t* request);
  // Gives a request back without using its result. [nothing]
  virtual void release(fs_io_request_t* request);
  // Cuts or extends the file. [false]
  virtual bool set_size(uint64_t size);
  // The operating-system path / the unified file-system path / the location
  // text for messages; false when the file has none.
  virtual bool get_system_path(mstring_t& out) const = 0;
  virtual bool get_ufs_path(mstring_t& out) const = 0;
  virtual bool get_location(mstring_t& out) const = 0;
  // The id of the device's mount. [0xFFFF]
  virtual uint16_t get_device_id() const;
  // Atomic files only. [error "[file_t] Cannot use commit/cancel atomic
  // operation on file %s", false]
  virtual bool commit();
  virtual bool cancel();

  // ---- operations of every file ----
  // Reads `size` bytes at the position and advances it. A read never returns
  // fewer bytes than asked: reading past the end fails. A failed read leaves
  // the position where it was. Size 0 succeeds at once; a null buffer fails.
  bool read(void* buffer, uint64_t size);
  // Writes `size` bytes at the position and advances it. Drops the read-back
  // buffer first. Size 0 succeeds at once; a null buffer fails.
  bool write(const void* buffer, uint64_t size);
  // Reads `size` bytes at `offset`; the position is not touched. Size 0
  // succeeds at once; a null buffer fails.
  bool read_block(void* buffer, uint64_t size, uint64_t offset);
  // The size from `stat`. A failing stat is a fatal assertion.
  uint64_t get_size();
  // Writes printf-style text (without its terminating zero) with `write`.
  bool printf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  string_dyn_t path;      // the device path the file was opened with
  uint64_t position = 0;  // where read, write and printf work; callers may set it
  fs_device_type_t device_type = fs_device_type_none;  // set by fs_device_open
  uint64_t window_size = 0;    // valid bytes in the read-back buffer
  uint64_t window_offset = 0;  // file offset of the read-back buffer's first byte
  unsigned char* read_buffer = nullptr;  // read_buffer_size bytes once a buffered read needed it

 protected:
  explicit file_t(const char* file_path);

 private:
  void drop_read_buffer();
};

// The file's location text for messages; "<NULL>" for a null file.
string_dyn_t fs_file_location(const file_t* file);

}  // namespace zarun
