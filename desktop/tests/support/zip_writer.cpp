/*
 * Builds a complete zip archive in memory and then writes it to disk in one call. write_zip goes
 * through the entries once and grows two strings side by side: local headers with their data, and
 * the central directory, which is appended after them and closed by the end record. Sizes,
 * checksums and offsets go in through put16 and put32, and raw_deflate packs the entries that ask
 * for it. Names, modes and declared sizes are stored as given, so an archive can contradict
 * itself.
 */
#include "support/zip_writer.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace qz::testing {
namespace {

constexpr std::uint16_t kUtf8NameFlag = 1u << 11;
constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kMadeOnUnix = 3u << 8;

void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

// The low half goes first, so numbers are little-endian: 0x04034b50 becomes the bytes 50 4b 03 04,
// which start with "PK".
void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xffff);
  put16(out, value >> 16);
}

std::string raw_deflate(const std::string& bytes) {
  // Window bits of -15 give bare deflate data without the zlib header and trailer, the form a zip
  // member holds.
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // With room for the worst case, a single deflate call with Z_FINISH can reach the end of the
  // stream.
  std::string out(deflateBound(&stream, bytes.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int done = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (done != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

}  // namespace

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
  std::string archive;
  std::string directory;
  for (const auto& e : entries) {
    const std::string data = e.deflate ? raw_deflate(e.bytes) : e.bytes;
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.bytes.data()), static_cast<uInt>(e.bytes.size())));
    const std::uint16_t flags = e.utf8_flag ? kUtf8NameFlag : 0;
    const std::uint16_t method = e.deflate ? Z_DEFLATED : 0;
    // Only the uncompressed size can be false; the checksum and the packed size still describe the
    // real data.
    const std::uint32_t size = e.declared_size.value_or(static_cast<std::uint32_t>(e.bytes.size()));
    // Taken before the header is appended. After a first stored entry "a" of 5 bytes the next
    // offset is 30 + 1 + 5 = 36.
    const auto offset = static_cast<std::uint32_t>(archive.size());
    // Fields shared by the local header and the directory record, from the version needed on.
    std::string common;
    put16(common, kVersion);
    put16(common, flags);
    put16(common, method);
    put16(common, 0);  // time
    put16(common, 0x21);  // date: 1980-01-01
    put32(common, crc);
    put32(common, static_cast<std::uint32_t>(data.size()));
    put32(common, size);
    put16(common, static_cast<std::uint32_t>(e.name.size()));
    put16(common, 0);  // extra field length

    put32(archive, 0x04034b50);
    archive += common + e.name + data;

    put32(directory, 0x02014b50);
    put16(directory, kMadeOnUnix | kVersion);
    directory += common;
    put16(directory, 0);  // comment length
    put16(directory, 0);  // disk
    put16(directory, 0);  // internal attributes
    // The Unix mode fills the upper 16 bits: 0100644 is 0x81a4 and is stored as 0x81a40000.
    put32(directory, e.unix_mode << 16);
    put32(directory, offset);
    directory += e.name;
  }
  const auto directory_offset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);
  put16(archive, 0);
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directory_offset);
  put16(archive, 0);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace qz::testing
