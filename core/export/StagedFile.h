#pragma once
// A file that appears under its name whole or not at all: written under a
// hidden temporary name in the same folder and renamed over the name at the
// end, so that a failure or a cancel leaves no half-written file behind;
// an exit() in the middle (Qt's, when the display goes) removes it too.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

/// Why an export's file or folder could not be written; what() is one
/// sentence for the user that names it and says what went wrong.
class ExportError : public std::runtime_error {
  public:
    using runtime_error::runtime_error;
};

/// The errno value of a failed file operation, in words for the user.
std::string WriteFailure(int err);

class StagedFile {
  public:
    /// Makes the temporary file beside finalPath. Throws ExportError when it
    /// cannot be made, or when something other than a regular file (a
    /// folder, a device) is under the name: that is never replaced.
    explicit StagedFile(std::string finalPath);
    /// Removes the temporary file unless Commit() put it in place.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    /// Appends bytes; after a failure it writes nothing more, and Commit throws.
    void Write(const void* data, std::size_t size);
    /// Writes what is buffered, syncs it and renames it over the final name
    /// (replacing a file there, whose permissions it keeps: the user chose
    /// the name). Throws ExportError
    /// on any failure so far, the temporary file removed.
    void Commit();
    /// A write has failed: what follows is lost, and Commit will throw.
    bool Failed() const { return error_ != 0; }

    const std::string& FinalPath() const { return finalPath_; }
    const std::string& TemporaryPath() const { return temporaryPath_; }

  private:
    void Flush();
    void Fail(int err);

    std::string finalPath_;
    std::string temporaryPath_;
    int fd_ = -1;
    int error_ = 0; ///< the first errno a write met; 0 while all went well
    bool committed_ = false;
    std::vector<char> buffer_;
};

/// A temporary folder beside finalPath that is renamed to it at the end;
/// removed with all it holds unless put in place.
class StagedFolder {
  public:
    /// Throws ExportError when anything is under finalPath already (a folder
    /// of frames is made new, so none is overwritten) or the temporary
    /// folder cannot be made.
    explicit StagedFolder(std::string finalPath);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    /// Where the files go until Commit.
    const std::string& TemporaryPath() const { return temporaryPath_; }
    /// Writes a new file of that name into the folder. Throws ExportError,
    /// naming the final folder, when it cannot be made or written.
    void Add(const std::string& name, const void* data, std::size_t size);
    /// Renames the folder to its final name; throws ExportError, the folder
    /// removed, when that fails or the name was taken meanwhile.
    void Commit();

  private:
    std::string finalPath_;
    std::string temporaryPath_;
    bool committed_ = false;
};
