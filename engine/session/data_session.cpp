/*
 * Holds what one session shares among its users: the open directories, counted per open, the
 * passwords with their prepared ciphers, and a few settings. Opening a directory brings its path
 * to one form and looks for that path among the open ones before making a new directory; closing
 * undoes one open and frees the directory with the last. Passwords move between an active and a
 * removed list, and only the active one answers lookups. Ciphers are reset when the session ends,
 * not when a password is removed.
 */
#include "engine/session/data_session.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/formats/field_desc.h"
#include "engine/table/directory/data_directory.h"

namespace tarnix {

namespace {

constexpr std::string_view MemoryDatabaseName = "Memory";

// An empty path stays empty, so it does not turn into the root directory.
std::string WithDelimiter(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

std::string CleanPath(std::string_view path) {
  return NormalizePath(TrimBlanks(path));
}

}  // namespace

TDataSession::TDataSession() : TDataSession(DataEngine()) {}

TDataSession::TDataSession(TDataEngine& engine) : Engine_(engine), PrivateDir_(SystemTempDir()) {}

TDataSession::~TDataSession() {
  // Moves the active passwords to the removed list, so that the one loop below resets every
  // cipher. This happens before the directories are freed.
  RemoveAllPasswords();
  for (std::unique_ptr<TDataPassword>& entry : RemovedPasswords_) {
    Engine_.Hooks().ResetEncryption(entry->Cipher);
  }
  RemovedPasswords_.clear();
  // Later directories may rely on nothing of the earlier ones; free newest first.
  while (!Directories_.empty()) Directories_.pop_back();
}

std::string TDataSession::SystemTempDir() {
  const char* dir = std::getenv("TMPDIR");
  // A TMPDIR that is set but empty counts as unset; both give "/tmp/".
  std::string path = dir != nullptr && *dir != '\0' ? std::string(dir) : std::string("/tmp");
  return WithDelimiter(std::move(path));
}

std::string TDataSession::CurrentDir() {
  char buffer[PATH_MAX];
  // If the working directory cannot be read or its path does not fit, the relative "./" stands in
  // for it.
  if (getcwd(buffer, sizeof buffer) == nullptr) return "./";
  return WithDelimiter(buffer);
}

// --- directories -------------------------------------------------------------------------------

TDataDirectory& TDataSession::OpenDirectory(std::string_view name, std::string_view path,
                                            bool keepTablesOpen) {
  // The cleaned path, not the name, identifies a directory. A second open of the same path under
  // another name returns the first directory with its own name and keepTablesOpen unchanged. For
  // the memory database an empty path is kept, where other names fall back to the current
  // directory.
  std::string dir = CleanPath(path);
  if (SameText(TrimBlanks(name), MemoryDatabaseName)) {
    dir = WithDelimiter(std::move(dir));
  } else {
    dir = WithDelimiter(dir.empty() ? CurrentDir() : std::move(dir));
  }
  for (TOpenDirectory& open : Directories_) {
    if (SameText(TrimBlanks(open.Directory->Path()), dir)) {
      ++open.OpenCount;
      return *open.Directory;
    }
  }
  auto directory = std::make_unique<TDataDirectory>(
      *this, CutText(TrimBlanks(name), TDataEngine::MaxTextLength), dir, keepTablesOpen);
  directory->SetKeepTablesOpen(keepTablesOpen);
  TDataDirectory& result = *directory;
  Directories_.push_back({std::move(directory), 1});
  return result;
}

// Two opens need two closes. The last one destroys the directory, after which the caller's pointer
// and any reference from OpenDirectory are dead. A pointer not in the list is ignored.
void TDataSession::CloseDirectory(TDataDirectory* directory) {
  for (auto it = Directories_.begin(); it != Directories_.end(); ++it) {
    if (it->Directory.get() != directory) continue;
    if (it->OpenCount == 0) return;
    if (--it->OpenCount == 0) Directories_.erase(it);
    return;
  }
}

std::uint32_t TDataSession::OpenCount(const TDataDirectory* directory) const {
  for (const TOpenDirectory& open : Directories_) {
    if (open.Directory.get() == directory) return open.OpenCount;
  }
  return 0;
}

// --- settings ----------------------------------------------------------------------------------

void TDataSession::SetSessionName(std::string_view name) {
  SessionName_ = CutText(name, TDataEngine::MaxTextLength);
}

std::string TDataSession::GetPrivateDir() const {
  // The fallback is looked up on each call, so it follows a change of the working directory.
  return PrivateDir_.empty() ? CurrentDir() : PrivateDir_;
}

void TDataSession::SetPrivateDir(std::string_view dir) {
  PrivateDir_ = CutText(WithDelimiter(CleanPath(dir)), TDataEngine::MaxTextLength);
}

std::uint16_t TDataSession::GetProgressStep() const {
  // The step is a whole percentage: 8 steps give 12, and 0 steps give 100 without dividing by
  // zero.
  return ProgressSteps_ == 0 ? 100 : static_cast<std::uint16_t>(100 / ProgressSteps_);
}

// --- passwords ---------------------------------------------------------------------------------

void TDataSession::AddPassword(std::string_view password) {
  if (password.empty() || FindPassword(password)) return;
  // A password that was removed earlier comes back with its digest and cipher, so encryption is
  // not started a second time for it.
  for (auto it = RemovedPasswords_.begin(); it != RemovedPasswords_.end(); ++it) {
    if ((*it)->Password == password) {
      Passwords_.push_back(std::move(*it));
      RemovedPasswords_.erase(it);
      return;
    }
  }
  auto entry = std::make_unique<TDataPassword>();
  entry->Password = CutText(password, TDataEngine::MaxTextLength);
  entry->Digest = MD5Digest(entry->Password);
  Engine_.Hooks().StartEncryption(entry->Digest, entry->Cipher);
  Passwords_.push_back(std::move(entry));
}

void TDataSession::RemovePassword(std::string_view password) {
  for (auto it = Passwords_.begin(); it != Passwords_.end(); ++it) {
    if ((*it)->Password == password) {
      // Only the owning pointer moves: the entry keeps its address and its cipher stays usable
      // until the session is destroyed.
      RemovedPasswords_.push_back(std::move(*it));
      Passwords_.erase(it);
      return;
    }
  }
}

void TDataSession::RemoveAllPasswords() {
  for (std::unique_ptr<TDataPassword>& entry : Passwords_) {
    RemovedPasswords_.push_back(std::move(entry));
  }
  // The moves above leave null pointers behind, which the lookups would dereference.
  Passwords_.clear();
}

bool TDataSession::FindPassword(std::string_view password) const {
  for (const std::unique_ptr<TDataPassword>& entry : Passwords_) {
    if (entry->Password == password) return true;
  }
  return false;
}

// Answers for a caller that has only the digest. As in FindPassword, removed passwords do not
// count.
bool TDataSession::HasPassword(const TMD5Digest& digest) const {
  for (const std::unique_ptr<TDataPassword>& entry : Passwords_) {
    if (entry->Digest == digest) return true;
  }
  return false;
}

}  // namespace tarnix
