// A card operating system with a file tree: directories, binary files and record files,
// SELECT by file identifier, READ BINARY, UPDATE BINARY, READ RECORD and GET CHALLENGE.
// The issuing CPU card and the PSAM build on it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cards/card_os.h"
#include "util/hex.h"

namespace sim::cards {

constexpr std::uint16_t kMasterFile = 0x3F00;

struct CardFile {
  enum class Kind { Directory, Binary, Records, AppendRecords };

  CardFile(std::uint16_t fileId, Kind fileKind) : id(fileId), kind(fileKind) {}
  CardFile* Add(std::unique_ptr<CardFile> child);
  CardFile* Child(std::uint16_t childId) const;
  bool IsDirectory() const { return kind == Kind::Directory; }

  std::uint16_t id;
  Kind kind;
  CardFile* parent = nullptr;
  std::vector<std::unique_ptr<CardFile>> children;

  Bytes binary;                  // Binary
  bool plainUpdate = false;      // Binary: UPDATE BINARY without secure messaging
  std::vector<Bytes> records;    // Records, AppendRecords: record n at index n-1
  std::size_t recordSize = 0;    // the longest record (Records) or every record's size
  std::size_t maxRecords = 0;
  bool signable = false;
  std::set<unsigned> signedRecords;
};

std::unique_ptr<CardFile> MakeDirectory(std::uint16_t id);
std::unique_ptr<CardFile> MakeBinary(std::uint16_t id, Bytes content, bool plainUpdate);
std::unique_ptr<CardFile> MakeRecords(CardFile::Kind kind, std::uint16_t id,
                                      std::size_t recordSize, std::size_t maxRecords,
                                      std::vector<Bytes> records = {});

class FileCard : public CardOs {
 public:
  explicit FileCard(std::unique_ptr<CardFile> masterFile);

  void Reset() override;
  // Runs the command; any command but GET CHALLENGE uses up the challenges.
  Bytes Run(const Bytes& command) final;
  // A file by its path from the master file, such as "DDF1/DF02/EF07"; null when none.
  const CardFile* Find(const std::string& path) const;

 protected:
  // The card's own commands first, then RunCommon.
  virtual Bytes Execute(const Bytes& command) = 0;
  // The commands every card here knows (6D00 for any other instruction, 6E00 for one of
  // these with another class).
  Bytes RunCommon(const Bytes& command);
  Bytes Select(const Bytes& command);
  virtual Bytes SelectAnswer(const CardFile& file, bool wantsFci);
  Bytes ReadBinary(const Bytes& command);
  Bytes UpdateBinary(const Bytes& command);
  Bytes ReadRecord(const Bytes& command);
  Bytes GetChallenge(const Bytes& command);
  // The file control information of a file: identifier and size, or the directory name.
  static Bytes Fci(const CardFile& file);
  void ReplaceTree(std::unique_ptr<CardFile> masterFile);

  // Challenges taken since the last other command: last() and the one before it.
  const std::optional<Bytes>& LastChallenge() const { return last_; }
  const std::optional<Bytes>& EarlierChallenge() const { return earlier_; }
  void ForgetChallenges();

  std::unique_ptr<CardFile> mf_;
  CardFile* currentDf_ = nullptr;
  CardFile* currentEf_ = nullptr;

 private:
  CardFile* Resolve(std::uint16_t id) const;
  std::optional<Bytes> last_, earlier_;
};

// Le of a case-2 APDU (header + Le); 0 means 256.
std::optional<std::size_t> ExpectedLength(const Bytes& command);
// The data of a case-3 APDU (header, Lc, Lc bytes); nullopt when Lc does not match.
std::optional<Bytes> CommandData(const Bytes& command);

}  // namespace sim::cards
