/*
 * Keeps a tree of card files and answers the APDUs that select, read and update them. Run passes
 * each command to the derived card's Execute, which can fall back on RunCommon and its table of
 * handlers. Select moves the current directory and current file, and the read and update handlers
 * work on that current file. The handlers check the command's form first, then the file, and
 * change state only once the checks have passed. The two latest challenges are kept until a
 * command other than GET CHALLENGE has run.
 */
#include "cards/file_card.h"

#include <algorithm>

#include "crypto/sm4.h"

namespace sim::cards {

namespace {

std::uint16_t Be16(std::uint8_t high, std::uint8_t low) {
  return static_cast<std::uint16_t>(high << 8 | low);
}

// Record files report their capacity, not what is stored: 10 records of 23 bytes give 230 even
// while the file is empty.
std::size_t SizeOf(const CardFile& file) {
  switch (file.kind) {
    case CardFile::Kind::Binary: return file.binary.size();
    case CardFile::Kind::Directory: return 0;
    default: return file.recordSize * file.maxRecords;
  }
}

}  // namespace

// The tree owns the child; the returned pointer stays good when the vector grows, because only the
// owning pointers move.
CardFile* CardFile::Add(std::unique_ptr<CardFile> child) {
  child->parent = this;
  children.push_back(std::move(child));
  return children.back().get();
}

// Looks at direct children only; with duplicate identifiers the one added first wins.
CardFile* CardFile::Child(std::uint16_t childId) const {
  for (const auto& child : children) {
    if (child->id == childId) return child.get();
  }
  return nullptr;
}

std::unique_ptr<CardFile> MakeDirectory(std::uint16_t id) {
  return std::make_unique<CardFile>(id, CardFile::Kind::Directory);
}

std::unique_ptr<CardFile> MakeBinary(std::uint16_t id, Bytes content, bool plainUpdate) {
  auto file = std::make_unique<CardFile>(id, CardFile::Kind::Binary);
  file->binary = std::move(content);
  file->plainUpdate = plainUpdate;
  return file;
}

std::unique_ptr<CardFile> MakeRecords(CardFile::Kind kind, std::uint16_t id,
                                      std::size_t recordSize, std::size_t maxRecords,
                                      std::vector<Bytes> records) {
  auto file = std::make_unique<CardFile>(id, kind);
  file->recordSize = recordSize;
  file->maxRecords = maxRecords;
  file->records = std::move(records);
  return file;
}

// A bare four-byte header counts as Le 0, so both give 256; a fifth byte of 0x10 gives 16, and
// anything longer is refused.
std::optional<std::size_t> ExpectedLength(const Bytes& command) {
  if (command.size() == 4) return 256;
  if (command.size() != 5) return std::nullopt;
  return command[4] == 0 ? 256 : command[4];
}

// Lc 3 needs exactly 8 bytes in all. Lc 0 and a trailing Le are both refused.
std::optional<Bytes> CommandData(const Bytes& command) {
  if (command.size() < 6 || command[4] == 0 || command.size() != 5u + command[4]) {
    return std::nullopt;
  }
  return Bytes(command.begin() + 5, command.end());
}

// During construction the Reset reached from here is FileCard's own, even where a derived card
// overrides it.
FileCard::FileCard(std::unique_ptr<CardFile> masterFile) { ReplaceTree(std::move(masterFile)); }

void FileCard::ReplaceTree(std::unique_ptr<CardFile> masterFile) {
  mf_ = std::move(masterFile);
  // The current-file pointers still point into the tree just freed, so they must be set anew
  // before any command runs.
  Reset();
}

void FileCard::Reset() {
  currentDf_ = mf_.get();
  currentEf_ = nullptr;
  ForgetChallenges();
}

void FileCard::ForgetChallenges() {
  last_.reset();
  earlier_.reset();
}

Bytes FileCard::Run(const Bytes& command) {
  // Guarantees the four header bytes, which the handlers index without checking again.
  if (command.size() < 4) return Sw(sw::kWrongLength);
  const bool challenge = command[1] == 0x84;
  Bytes answer = Execute(command);
  // Forgetting comes after Execute so that the command can still use the challenges it was sent
  // for. Only the instruction byte counts, so a refused GET CHALLENGE keeps them as well.
  if (!challenge) ForgetChallenges();
  return answer;
}

const CardFile* FileCard::Find(const std::string& path) const {
  const CardFile* file = mf_.get();
  std::size_t start = 0;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const auto id = FromHex(std::string_view(path).substr(start, end - start));
    if (!id || id->size() != 2) return nullptr;
    const std::uint16_t fid = Be16((*id)[0], (*id)[1]);
    // A leading 3F00 names the root already held and is skipped, so "3F00/DF02" and "DF02" find
    // the same file.
    if (!(start == 0 && fid == kMasterFile) && !(file = file->Child(fid))) return nullptr;
    start = end + 1;
  }
  return file;
}

Bytes FileCard::RunCommon(const Bytes& command) {
  struct Row {
    std::uint8_t ins;
    Bytes (FileCard::*run)(const Bytes&);
  };
  static const Row kRows[] = {
      {0xA4, &FileCard::Select},     {0xB0, &FileCard::ReadBinary},
      {0xD6, &FileCard::UpdateBinary}, {0xB2, &FileCard::ReadRecord},
      {0x84, &FileCard::GetChallenge},
  };
  for (const Row& row : kRows) {
    if (row.ins != command[1]) continue;
    // The instruction is matched before the class: B0 with class 80 gives 6E00, while an unlisted
    // instruction gives 6D00 whatever its class.
    if (command[0] != 0x00) return Sw(sw::kUnknownClass);
    return (this->*(row.run))(command);
  }
  return Sw(sw::kUnknownInstruction);
}

// The master file, the current directory, a file or directory in it, its parent, or a
// directory beside it.
CardFile* FileCard::Resolve(std::uint16_t id) const {
  // The first match wins, so a child hides a parent or sibling with the same identifier.
  if (id == kMasterFile) return mf_.get();
  if (id == currentDf_->id) return currentDf_;
  if (CardFile* child = currentDf_->Child(id)) return child;
  CardFile* parent = currentDf_->parent;
  if (!parent) return nullptr;
  if (parent->id == id) return parent;
  CardFile* sibling = parent->Child(id);
  // A plain file beside the current directory is not reachable in one step; the parent has to be
  // selected first.
  return sibling && sibling->IsDirectory() ? sibling : nullptr;
}

Bytes FileCard::Select(const Bytes& command) {
  if (command[2] != 0x00 || (command[3] != 0x00 && command[3] != 0x0C)) return Sw(sw::kBadP1P2);
  // Seven bytes are header, Lc and identifier; an eighth, the Le, is accepted but not looked at.
  if (command.size() < 7 || command[4] != 2 || command.size() > 8) return Sw(sw::kWrongLength);
  CardFile* file = Resolve(Be16(command[5], command[6]));
  if (!file) return Sw(sw::kFileNotFound);
  if (file->IsDirectory()) {
    currentDf_ = file;
    // A file selected earlier must not stay current in another directory, so reads answer 6986
    // until a new one is selected.
    currentEf_ = nullptr;
  } else {
    currentEf_ = file;
  }
  return SelectAnswer(*file, command[3] == 0x00);
}

Bytes FileCard::SelectAnswer(const CardFile& file, bool wantsFci) {
  return wantsFci ? WithSw(Fci(file), sw::kOk) : Sw(sw::kOk);
}

// Directory 3F00 gives 6F 04 83 02 3F 00. A file of 300 bytes ends in 80 02 01 2C, the size in two
// bytes, high byte first.
Bytes FileCard::Fci(const CardFile& file) {
  const auto hi = static_cast<std::uint8_t>(file.id >> 8);
  const auto lo = static_cast<std::uint8_t>(file.id);
  if (file.IsDirectory()) return {0x6F, 0x04, 0x83, 0x02, hi, lo};
  const std::size_t size = SizeOf(file);
  return {0x62, 0x08, 0x83, 0x02, hi, lo, 0x80, 0x02, static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(size)};
}

Bytes FileCard::ReadBinary(const Bytes& command) {
  if (command[2] & 0x80) return Sw(sw::kNoSfi);  // short EF identifiers are not kept
  const auto le = ExpectedLength(command);
  if (!le) return Sw(sw::kWrongLength);
  if (!currentEf_) return Sw(sw::kNoCurrentEf);
  if (currentEf_->kind != CardFile::Kind::Binary) return Sw(sw::kIncompatibleFile);
  const Bytes& file = currentEf_->binary;
  const std::size_t offset = Be16(command[2], command[3]);
  if (offset > file.size()) return Sw(sw::kOffsetOutside);
  // With 20 bytes in the file, offset 16 and Le 10, four bytes are returned with 6282; Le 0
  // returns the same four with 9000. An offset equal to the size passes the check above and yields
  // no data.
  const std::size_t take = std::min(*le, file.size() - offset);
  Bytes data(file.begin() + static_cast<std::ptrdiff_t>(offset),
             file.begin() + static_cast<std::ptrdiff_t>(offset + take));
  // Asked for more than the file holds (and not "all of it"): end of file reached.
  const bool shortRead = command.size() == 5 && command[4] != 0 && take < *le;
  return WithSw(std::move(data), shortRead ? sw::kEndOfFile : sw::kOk);
}

Bytes FileCard::UpdateBinary(const Bytes& command) {
  if (command[2] & 0x80) return Sw(sw::kNoSfi);
  const auto data = CommandData(command);
  if (!data) return Sw(sw::kWrongLength);
  if (!currentEf_) return Sw(sw::kNoCurrentEf);
  if (currentEf_->kind != CardFile::Kind::Binary) return Sw(sw::kIncompatibleFile);
  if (!currentEf_->plainUpdate) return Sw(sw::kSecurityNotSatisfied);
  Bytes& file = currentEf_->binary;
  const std::size_t offset = Be16(command[2], command[3]);
  if (offset > file.size()) return Sw(sw::kOffsetOutside);
  // An update never grows the file. The offset check above keeps this subtraction from wrapping
  // below zero.
  if (data->size() > file.size() - offset) return Sw(sw::kNoSpace);
  std::copy(data->begin(), data->end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  return Sw(sw::kOk);
}

// P2 04: record number P1; P2 00: the first record whose first byte is P1. Le 0 or the
// record's length reads it; another Le is answered 6Cxx with the length.
Bytes FileCard::ReadRecord(const Bytes& command) {
  if (command.size() > 5) return Sw(sw::kWrongLength);
  // The upper five bits of P2 would carry a short file identifier; the lower three choose the
  // mode.
  if (command[3] >> 3) return Sw(sw::kNoSfi);
  const unsigned mode = command[3] & 0x07u;
  if (command[2] == 0 || (mode != 0 && mode != 4)) return Sw(sw::kBadP1P2);
  if (!currentEf_) return Sw(sw::kNoCurrentEf);
  if (currentEf_->kind == CardFile::Kind::Binary || currentEf_->IsDirectory()) {
    return Sw(sw::kIncompatibleFile);
  }
  const auto& records = currentEf_->records;
  const Bytes* record = nullptr;
  if (mode == 4) {
    // Record numbers start at 1, and P1 0 was refused above, so the index cannot wrap.
    if (command[2] <= records.size()) record = &records[command[2] - 1u];
  } else {
    const auto found = std::find_if(records.begin(), records.end(), [&](const Bytes& r) {
      return !r.empty() && r[0] == command[2];
    });
    if (found != records.end()) record = &*found;
  }
  if (!record) return Sw(sw::kRecordNotFound);
  const std::size_t le = command.size() == 5 ? command[4] : 0;
  if (le != 0 && le != record->size()) {
    // Asking for 5 bytes of a 23-byte record is answered 6C17.
    return Sw(static_cast<std::uint16_t>(0x6C00 | (record->size() & 0xFF)));
  }
  return WithSw(*record, sw::kOk);
}

Bytes FileCard::GetChallenge(const Bytes& command) {
  if (command[2] != 0 || command[3] != 0) return Sw(sw::kBadP1P2);
  const auto le = ExpectedLength(command);
  if (!le) return Sw(sw::kWrongLength);
  Bytes challenge(*le);
  if (!crypto::RandomBytes(challenge)) {
    return Sw(sw::kInternal);
  }
  // The previous challenge moves back before the new one replaces it; a failed random draw returns
  // earlier and leaves both as they were.
  earlier_ = std::move(last_);
  last_ = challenge;
  return WithSw(std::move(challenge), sw::kOk);
}

}  // namespace sim::cards
