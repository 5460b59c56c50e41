/*
 * Keeps one object per registered file for the whole process and passes requests on to it. A
 * request by name cleans the name, takes the lock of the physical or the memory list, looks the
 * entry up by its key and calls the file object with the lock still held. The list owns the
 * objects and callers get raw pointers. The locks are not recursive, so code that holds one must
 * not call a public method that takes it again.
 */
#include "engine/files/file_registry.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "engine/core/data_engine.h"
#include "engine/core/text_utils.h"
#include "engine/files/memory_file.h"
#include "engine/files/physical_file.h"
#include "engine/os/os_file.h"

namespace tarnix {

namespace {

TFileResult Code(TErrorCode code) {
  return -static_cast<TFileResult>(code);
}

std::unique_ptr<TBaseFile> MakeFile(const std::string& name, bool inMemory) {
  if (inMemory) return std::make_unique<TMemoryFile>(name);
  return std::make_unique<TPhysicalFile>(name);
}

// What the user that opens a file with no handle asks for; later users share it as it is.
void SetOpenFlags(TBaseFile& file, bool exclusive, bool temporary, bool hidden, bool readOnly) {
  file.Exclusive = exclusive;
  file.Temporary = temporary;
  file.Hidden = hidden;
  file.ReadOnly = readOnly;
}

}  // namespace

TFileRegistry::~TFileRegistry() {
  CloseAll();
}

// Only spaces at the two ends go: "  ab " gives first 2 and last 3, so two characters are kept. A
// name of nothing but spaces becomes empty, which CreateSharedFile refuses.
std::string TFileRegistry::CleanName(std::string_view name) {
  const auto first = name.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = name.find_last_not_of(' ');
  return NormalizePath(name.substr(first, last - first + 1));
}

std::string TFileRegistry::KeyOf(std::string_view cleanName) {
  return PlainLower(cleanName);
}

// A binary search, so Entries must be sorted by Key and the caller must hold the lock. With keys
// "a" and "c", looking for "b" returns 1 with found false, the place to insert it; "c" also
// returns 1, with found true. The index can equal the size, so it names an entry only when found
// is set.
std::size_t TFileRegistry::Search(const TList& list, const std::string& key, bool& found) {
  auto it = std::lower_bound(list.Entries.begin(), list.Entries.end(), key,
                             [](const TEntry& e, const std::string& k) { return e.Key < k; });
  found = it != list.Entries.end() && it->Key == key;
  return static_cast<std::size_t>(it - list.Entries.begin());
}

// Searches afresh because an index taken before an erase may be stale. A duplicate key is not
// refused here; the callers have checked under the same lock that the key is free.
void TFileRegistry::Insert(TList& list, std::string key, std::unique_ptr<TBaseFile> file) {
  bool found = false;
  const std::size_t at = Search(list, key, found);
  list.Entries.insert(list.Entries.begin() + static_cast<std::ptrdiff_t>(at),
                      TEntry{std::move(key), std::move(file)});
}

bool TFileRegistry::SharedFileExists(std::string_view name, bool inMemory) {
  const std::string clean = CleanName(name);
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  bool found = false;
  Search(list, KeyOf(clean), found);
  if (found || inMemory) return found;
  const TFileAttributes attributes = TOsFile::Attributes(clean);
  return attributes.Exists && !attributes.IsDirectory;
}

TFileResult TFileRegistry::CreateSharedFile(std::string_view name, bool inMemory, bool hidden,
                                            bool temporary, TBaseFile*& file, bool mustBeNew) {
  file = nullptr;
  const std::string clean = CleanName(name);
  if (clean.empty()) return Code(TARNIX_OSENOENT);
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  std::string key = KeyOf(clean);
  bool found = false;
  const std::size_t at = Search(list, key, found);
  if (found) {
    TBaseFile& existing = *list.Entries[at].File;
    // A memory file without handles still holds its content, so it counts as existing for
    // mustBeNew. For a physical file that decision is left to CreateHandle.
    if (existing.HandleCount() > 0 || (mustBeNew && inMemory)) return Code(TARNIX_OSEACCES);
    // The creator gets the file exclusively and for writing: until its handle is closed,
    // OpenSharedFile refuses other users.
    SetOpenFlags(existing, true, temporary, hidden, false);
    const TFileResult result = existing.CreateHandle(mustBeNew);
    if (result > 0) file = &existing;
    return result;
  }
  std::unique_ptr<TBaseFile> created = MakeFile(clean, inMemory);
  SetOpenFlags(*created, true, temporary, hidden, false);
  const TFileResult result = created->CreateHandle(mustBeNew);
  if (result <= 0) return result < 0 ? result : Code(TARNIX_OSENOENT);
  // Must be read before the move below empties created. The pointer survives later inserts and
  // erases of other entries, since only the owning pointers shift, not the objects.
  file = created.get();
  Insert(list, std::move(key), std::move(created));
  return result;
}

TFileResult TFileRegistry::OpenSharedFile(std::string_view name, bool inMemory, bool hidden,
                                          bool temporary, bool exclusive, bool& readOnly,
                                          bool& readOnlyByAttribute, TBaseFile*& file) {
  file = nullptr;
  const std::string clean = CleanName(name);
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  std::string key = KeyOf(clean);
  bool found = false;
  const std::size_t at = Search(list, key, found);
  if (found) {
    TBaseFile& existing = *list.Entries[at].File;
    TFileResult result;
    if (existing.HandleCount() == 0) {
      SetOpenFlags(existing, exclusive, temporary, hidden, readOnly);
      result = existing.OpenHandle();
      readOnly = existing.ReadOnly;
    } else {
      if (existing.Exclusive || exclusive) return Code(TARNIX_OSEACCES);
      // A physical file keeps the access it was opened with: one already open for reading
      // only stays so for this user too. Memory files can always be written.
      result = existing.OpenHandle();
      // Either side can make the answer true: a user who asks to write a file held for reading
      // only gets true, and one who asks only to read keeps true.
      if (!inMemory) readOnly = readOnly || existing.ReadOnly;
    }
    readOnlyByAttribute = existing.ReadOnlyByAttribute;
    if (result > 0) file = &existing;
    return result;
  }
  if (inMemory || clean.empty()) return Code(TARNIX_OSENOENT);
  std::unique_ptr<TBaseFile> opened = MakeFile(clean, false);
  SetOpenFlags(*opened, exclusive, temporary, hidden, readOnly);
  const TFileResult result = opened->OpenHandle();
  if (result <= 0) return result < 0 ? result : Code(TARNIX_OSENOENT);
  readOnly = opened->ReadOnly;
  readOnlyByAttribute = opened->ReadOnlyByAttribute;
  file = opened.get();
  Insert(list, std::move(key), std::move(opened));
  return result;
}

TFileResult TFileRegistry::CloseSharedFile(TBaseFile* file, bool inMemory, THandleId id) {
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  // By identity: after CloseAll the caller's pointer may no longer be a live object.
  auto it = std::find_if(list.Entries.begin(), list.Entries.end(),
                         [file](const TEntry& e) { return e.File.get() == file; });
  if (it == list.Entries.end() || it->File->HandleCount() == 0) return Code(TARNIX_OSENOENT);
  TBaseFile& base = *it->File;
  const TFileResult result = base.CloseHandle(id);
  if (result < 0) return result;
  if (base.HandleCount() > 0) return 0;
  // DeleteFile must come before the erase, which frees the object that base refers to. A memory
  // file that is not temporary keeps its entry with no handles, so a later open finds its content.
  if (base.Temporary) {
    base.DeleteFile();
    list.Entries.erase(it);
  } else if (!inMemory) {
    list.Entries.erase(it);
  }
  return 0;
}

TFileResult TFileRegistry::RenameSharedFile(std::string_view oldName, bool inMemory,
                                            std::string_view newName) {
  const std::string cleanOld = CleanName(oldName);
  const std::string cleanNew = CleanName(newName);
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  std::string newKey = KeyOf(cleanNew);
  bool found = false;
  Search(list, newKey, found);
  // Keys ignore case, so a registered file cannot be given a name that differs from its own only
  // in case.
  if (found || cleanNew.empty()) return Code(TARNIX_OSEACCES);
  const std::size_t at = Search(list, KeyOf(cleanOld), found);
  if (found) {
    if (list.Entries[at].File->HandleCount() > 0) return Code(TARNIX_OSEACCES);
    const TFileResult result = list.Entries[at].File->RenameFile(cleanNew);
    if (result < 0) return result;
    // The key fixes the place in the sorted list, so the entry is taken out and inserted again;
    // changing Key in place could break Search. A failed RenameFile has returned before this,
    // leaving the entry as it was.
    std::unique_ptr<TBaseFile> moved = std::move(list.Entries[at].File);
    list.Entries.erase(list.Entries.begin() + static_cast<std::ptrdiff_t>(at));
    Insert(list, std::move(newKey), std::move(moved));
    return 0;
  }
  if (inMemory) return Code(TARNIX_OSENOENT);
  // An unregistered physical file is renamed through a short-lived object that never enters the
  // list, with the lock still held.
  TPhysicalFile throwAway(cleanOld);
  const TFileResult result = throwAway.RenameFile(cleanNew);
  return result < 0 ? result : 0;
}

TFileResult TFileRegistry::DeleteSharedFile(std::string_view name, bool inMemory) {
  const std::string clean = CleanName(name);
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  bool found = false;
  const std::size_t at = Search(list, KeyOf(clean), found);
  if (found) {
    TBaseFile& base = *list.Entries[at].File;
    if (base.HandleCount() > 0) return Code(TARNIX_OSEACCES);
    const TFileResult result = base.DeleteFile();
    if (result < 0) return result;
    list.Entries.erase(list.Entries.begin() + static_cast<std::ptrdiff_t>(at));
    return 0;
  }
  if (inMemory) return Code(TARNIX_OSENOENT);
  TPhysicalFile throwAway(clean);
  const TFileResult result = throwAway.DeleteFile();
  return result < 0 ? result : 0;
}

// The name is probed, not reserved, so another creator may take it first; mustBeNew in
// CreateSharedFile settles that. Thread id 1234567 gives "12345", and if "123450" plus the
// extension is taken, "123451" is tried next. SharedFileExists takes the lock itself on each
// round.
std::string TFileRegistry::MakeUniqueFileName(std::string_view directory,
                                              std::string_view extension, bool inMemory) {
  std::string prefix = NormalizePath(directory);
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  const long tid = std::labs(static_cast<long>(::syscall(SYS_gettid)));
  prefix += std::to_string(tid).substr(0, 5);
  for (std::uint64_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter);
    name += extension;
    if (!SharedFileExists(name, inMemory)) return name;
  }
}

void TFileRegistry::CloseList(TList& list) {
  std::lock_guard lock(list.Lock);
  for (TEntry& entry : list.Entries) {
    TBaseFile& base = *entry.File;
    // Closing removes the handle from the front, so the next one is read there. The break keeps a
    // handle that cannot be closed from looping forever.
    while (base.HandleCount() > 0) {
      if (base.CloseHandle(base.Handles_.front().Id) < 0) break;
    }
    if (base.Temporary) base.DeleteFile();
  }
  // Frees the objects even where a close failed. Pointers that callers still keep are dead from
  // here on.
  list.Entries.clear();
}

void TFileRegistry::CloseAll() {
  CloseList(Physical_);
  CloseList(Memory_);
}

// The file must not be null. Ownership passes in even on refusal: when the name is taken, the
// object is freed.
TFileResult TFileRegistry::AdoptFile(std::unique_ptr<TBaseFile> file) {
  const bool inMemory = file->InMemory();
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  std::string key = KeyOf(CleanName(file->FileName()));
  bool found = false;
  Search(list, key, found);
  if (found) return Code(TARNIX_OSEACCES);
  Insert(list, std::move(key), std::move(file));
  return 0;
}

// The lock ends with the call, so the pointer is good only as long as the entry stays registered.
TBaseFile* TFileRegistry::FindFile(std::string_view name, bool inMemory) {
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  bool found = false;
  const std::size_t at = Search(list, KeyOf(CleanName(name)), found);
  return found ? list.Entries[at].File.get() : nullptr;
}

std::size_t TFileRegistry::Count(bool inMemory) {
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  return list.Entries.size();
}

std::vector<std::string> TFileRegistry::FileNames(bool inMemory) {
  TList& list = List(inMemory);
  std::lock_guard lock(list.Lock);
  std::vector<std::string> names;
  names.reserve(list.Entries.size());
  for (const TEntry& entry : list.Entries) names.push_back(entry.File->FileName());
  return names;
}

}  // namespace tarnix
