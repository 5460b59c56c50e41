// TFileRegistry: the process-wide registry of base files, owned by TDataEngine. Two sorted
// lists, physical and memory files, each under its own lock held for the whole of every
// operation (including the operating-system call) and never together with the other. Every
// file is created, opened, closed, renamed and deleted through here, so two tables of the
// process never hold two objects for one file, and a conflicting use inside the process is
// refused without asking the operating system.
//
// Names are trimmed of surrounding blanks, "\" becomes "/", and they are compared without
// regard to case. Results: a handle id (> 0) or 0 for success, else a negated engine code.
// A physical file leaves the registry with its last handle; a memory file stays, with its
// content, until it is deleted or the engine stops (a temporary one goes with its last
// handle and is deleted).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/base_file.h"

namespace tarnix {

class TFileRegistry {
 public:
  TFileRegistry() = default;
  ~TFileRegistry();
  TFileRegistry(const TFileRegistry&) = delete;
  TFileRegistry& operator=(const TFileRegistry&) = delete;

  bool SharedFileExists(std::string_view name, bool inMemory);
  // mustBeNew: refuses (TARNIX_OSEACCES, as for EEXIST) a file that already exists, decided
  // at the moment of creation so that two creators cannot both win.
  TFileResult CreateSharedFile(std::string_view name, bool inMemory, bool hidden, bool temporary,
                               TBaseFile*& file, bool mustBeNew = false);
  // readOnly: in, the access asked for; out, the file is open for reading only.
  TFileResult OpenSharedFile(std::string_view name, bool inMemory, bool hidden, bool temporary,
                             bool exclusive, bool& readOnly, bool& readOnlyByAttribute,
                             TBaseFile*& file);
  TFileResult CloseSharedFile(TBaseFile* file, bool inMemory, THandleId id);
  TFileResult RenameSharedFile(std::string_view oldName, bool inMemory, std::string_view newName);
  TFileResult DeleteSharedFile(std::string_view name, bool inMemory);
  // directory + five digits of the thread id + a counter + extension, the first name that
  // SharedFileExists does not know.
  std::string MakeUniqueFileName(std::string_view directory, std::string_view extension,
                                 bool inMemory);

  // Closes and frees every registered file (physical files first, then memory files);
  // temporary files are deleted.
  void CloseAll();

  // Registers a base file made elsewhere under its own name, with no handle open (tests put
  // fault-injecting files here). -TARNIX_OSEACCES when the name is taken.
  TFileResult AdoptFile(std::unique_ptr<TBaseFile> file);
  // The registered file of that name, or nullptr.
  TBaseFile* FindFile(std::string_view name, bool inMemory);
  std::size_t Count(bool inMemory);
  // The names of the registered files, as stored (a memory database lists its tables here).
  std::vector<std::string> FileNames(bool inMemory);

  // The form under which a name is registered and stored.
  static std::string CleanName(std::string_view name);

 private:
  struct TEntry {
    std::string Key;
    std::unique_ptr<TBaseFile> File;
  };
  struct TList {
    std::mutex Lock;
    std::vector<TEntry> Entries;  // sorted by Key
  };

  TList& List(bool inMemory) { return inMemory ? Memory_ : Physical_; }
  static std::string KeyOf(std::string_view cleanName);
  // Index of key, or where it would be inserted; found tells which.
  static std::size_t Search(const TList& list, const std::string& key, bool& found);
  static void Insert(TList& list, std::string key, std::unique_ptr<TBaseFile> file);
  static void CloseList(TList& list);

  TList Physical_;
  TList Memory_;
};

}  // namespace tarnix
