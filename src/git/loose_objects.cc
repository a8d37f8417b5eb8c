#include "git/loose_objects.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>

#include "git/commit_id.h"

namespace corvanite {
namespace {

namespace fs = std::filesystem;

// A file of more than this cannot inflate to kLooseReadLimit (deflate's worst case
// grows data by far less), so it is not read whole.
constexpr std::size_t kLooseFileLimit = kLooseReadLimit + kLooseReadLimit / 64 + 4096;
// "commit 123\0": the kind, a blank, the size in decimal digits, a NUL.
constexpr std::size_t kHeaderLimit = 32;

std::optional<ObjectType> type_named(std::string_view name) {
  if (name == "commit") return ObjectType::Commit;
  if (name == "tree") return ObjectType::Tree;
  if (name == "blob") return ObjectType::Blob;
  if (name == "tag") return ObjectType::Tag;
  return std::nullopt;
}

LooseRead unusable(std::string problem) {
  return LooseRead{.found = LooseRead::Found::Unusable, .problem = std::move(problem)};
}

LooseRead from_refusal(const FileRefusal& refusal, const fs::path& path) {
  switch (refusal.reason) {
    case FileRefusal::Reason::Missing: return LooseRead{.found = LooseRead::Found::Absent};
    case FileRefusal::Reason::Link:
    case FileRefusal::Reason::NotRegular: return LooseRead{.found = LooseRead::Found::NotPlain, .path = path};
    default: return unusable(refusal.message);
  }
}

std::string hex_of(std::string_view raw) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string hex;
  hex.reserve(raw.size() * 2);
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0x0f]);
  }
  return hex;
}

}  // namespace

// One zlib stream, reset for each object: setting one up costs more than inflating a
// small object.
struct ForeignLooseObjects::Inflater {
  z_stream stream{};
  bool ready = false;
  std::string file;  // the compressed bytes of the object being read
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }

  // The object the compressed bytes in `file` hold, as git writes one: a header of
  // its kind and size, then exactly that many bytes, and nothing after.
  LooseRead inflate_object() {
    if (inflateReset(&stream) != Z_OK) return unusable("zlib cannot inflate it");
    stream.next_in = reinterpret_cast<Bytef*>(file.data());
    stream.avail_in = static_cast<uInt>(file.size());
    std::array<char, kHeaderLimit> header{};
    stream.next_out = reinterpret_cast<Bytef*>(header.data());
    stream.avail_out = header.size();
    int state = inflate(&stream, Z_SYNC_FLUSH);
    if (state != Z_OK && state != Z_STREAM_END) return unusable("it is not deflated data");
    const std::string_view made(header.data(), header.size() - stream.avail_out);
    const std::size_t nul = made.find('\0');
    const std::size_t blank = made.find(' ');
    if (nul == std::string_view::npos || blank > nul) return unusable("it has no object header");
    const auto type = type_named(made.substr(0, blank));
    const std::string_view digits = made.substr(blank + 1, nul - blank - 1);
    std::size_t size = 0;
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), size);
    if (!type || digits.empty() || failed != std::errc() || end != digits.data() + digits.size()) {
      return unusable("it has no object header");
    }
    if (size > kLooseReadLimit) return unusable("it holds more than " + std::to_string(kLooseReadLimit) + " bytes");
    const std::string_view begun = made.substr(nul + 1);
    if (begun.size() > size) return unusable("it holds more than its header says");
    LooseRead read{.found = LooseRead::Found::Object, .object = {*type, std::string(size, '\0')}};
    std::ranges::copy(begun, read.object.data.begin());
    stream.next_out = reinterpret_cast<Bytef*>(read.object.data.data() + begun.size());
    stream.avail_out = static_cast<uInt>(size - begun.size());
    while (state == Z_OK && stream.avail_out > 0) state = inflate(&stream, Z_NO_FLUSH);
    if (state == Z_STREAM_END && stream.avail_out > 0) return unusable("it holds less than its header says");
    if (state == Z_OK) {
      // All the header promised: the stream must end here.
      char past = 0;
      stream.next_out = reinterpret_cast<Bytef*>(&past);
      stream.avail_out = 1;
      state = inflate(&stream, Z_FINISH);
      if (stream.avail_out == 0) return unusable("it holds more than its header says");
    }
    if (state != Z_STREAM_END) return unusable("it is cut short or damaged");
    if (stream.avail_in > 0) return unusable("it has bytes past its end");
    return read;
  }
};

ForeignLooseObjects::ForeignLooseObjects(UntrustedFolder objects, std::unique_ptr<Inflater> inflater)
    : objects_(std::move(objects)), inflater_(std::move(inflater)) {}
ForeignLooseObjects::ForeignLooseObjects(ForeignLooseObjects&&) noexcept = default;
ForeignLooseObjects::~ForeignLooseObjects() = default;

Result<ForeignLooseObjects> ForeignLooseObjects::open(UntrustedFolder objects) {
  auto inflater = std::make_unique<Inflater>();
  if (inflateInit(&inflater->stream) != Z_OK) return std::unexpected(Error::io("zlib cannot start reading objects"));
  inflater->ready = true;
  return ForeignLooseObjects(std::move(objects), std::move(inflater));
}

Result<const UntrustedFolder*> ForeignLooseObjects::folder_of(const std::string& digits, LooseRead& refused) {
  if (digits != folder_digits_) {
    folder_digits_.clear();
    folder_.reset();
    folder_refused_ = LooseRead{};
    auto opened = objects_.folder(digits);
    if (!opened && opened.error().reason == FileRefusal::Reason::Unreadable) {
      return std::unexpected(to_error(std::move(opened.error())));
    }
    if (opened) {
      folder_.emplace(std::move(*opened));
    } else {
      folder_refused_ = from_refusal(opened.error(), path() / digits);
    }
    folder_digits_ = digits;
  }
  refused = folder_refused_;
  return folder_ ? &*folder_ : nullptr;
}

Result<LooseRead> ForeignLooseObjects::read(const std::string& id) {
  LooseRead found;
  const UntrustedFolder* folder = CORVANITE_TRY(folder_of(id.substr(0, 2), found));
  if (folder == nullptr) return found;
  const fs::path path = folder->path() / id.substr(2);
  auto file = folder->file(id.substr(2));
  if (!file && file.error().reason == FileRefusal::Reason::Unreadable) return std::unexpected(to_error(std::move(file.error())));
  if (!file) return from_refusal(file.error(), path);
  const auto size = static_cast<std::uintmax_t>(file->status().st_size);
  if (size > kLooseFileLimit) return unusable("it holds more than " + std::to_string(kLooseReadLimit) + " bytes");
  // Room for one byte more than it had: a file that grows meanwhile is not what was looked at.
  std::string& bytes = inflater_->file;
  bytes.resize(static_cast<std::size_t>(size) + 1);
  std::size_t filled = 0;
  for (;;) {
    auto got = file->read(std::span<char>(bytes.data() + filled, bytes.size() - filled));
    if (!got) return std::unexpected(to_error(std::move(got.error())));
    if (*got == 0) break;
    filled += *got;
    if (filled == bytes.size()) return unusable("it changed while it was read");
  }
  bytes.resize(filled);
  return inflater_->inflate_object();
}

ObjectLinks object_links(const LooseObject& object, std::size_t id_bytes, std::size_t most) {
  ObjectLinks links;
  std::string_view data = object.data;
  if (object.type == ObjectType::Commit) {
    const auto named = [&](std::string_view field, std::vector<std::string>& into) {
      if (links.size() >= most || !data.starts_with(field)) return false;
      const std::string_view id = data.substr(field.size(), id_bytes * 2);
      if (!is_full_object_id(id) || data.substr(field.size() + id.size(), 1) != "\n") return false;
      into.emplace_back(id);
      data.remove_prefix(field.size() + id.size() + 1);
      return true;
    };
    if (named("tree ", links.contents)) {
      while (named("parent ", links.commits)) {
      }
    }
    return links;
  }
  if (object.type != ObjectType::Tree) return links;
  // Entries of "<mode> <name>\0<id, raw>".
  while (!data.empty() && links.size() < most) {
    const std::size_t blank = data.find(' ');
    const std::size_t nul = data.find('\0');
    if (blank == std::string_view::npos || nul == std::string_view::npos || blank > nul ||
        data.size() < nul + 1 + id_bytes) {
      break;
    }
    const std::string_view mode = data.substr(0, blank);
    // A submodule's commit lies in another repository.
    if (mode != "160000") links.contents.push_back(hex_of(data.substr(nul + 1, id_bytes)));
    data.remove_prefix(nul + 1 + id_bytes);
  }
  return links;
}

}  // namespace corvanite
