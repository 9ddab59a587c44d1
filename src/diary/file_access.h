// The step-wise file access layer of the diary and definition files. Each call performs one
// step named in the descriptor and leaves an I/O result code there (0 = success); steps
// never throw. Two reporting variants: the logging one (used by the backups) and the
// notice one (everything else; a modal box in the original, a non-modal notice here).
#pragma once

#include <QString>

#include <cstdint>

namespace karstell {

class ServerContext;

// I/O result codes, as the workstation-era tools know them.
namespace io_result {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kReadPastEnd = 100;
inline constexpr int kDiskWriteError = 101;
inline constexpr int kNotAssigned = 102;
inline constexpr int kNotOpen = 103;
inline constexpr int kSeekError = 131;
inline constexpr int kPending = 99;  // set before each step
}  // namespace io_result

enum class FileMode { Read = 0, Write = 1, ReadWrite = 2 };

// The steps of the access layer. Every step has its handling: there is no step that does
// nothing and reports success.
enum class FileStep { Assign, Reset, Rewrite, Seek, Read, Write, Close, Erase };
// "ASSIGN", "RESET", ... as the error messages name the step.
QString fileStepName(FileStep step);

struct FileAccessDescriptor {
    ~FileAccessDescriptor();
    FileAccessDescriptor() = default;
    FileAccessDescriptor(const FileAccessDescriptor&) = delete;
    FileAccessDescriptor& operator=(const FileAccessDescriptor&) = delete;

    int fd = -1;       // the open file, or -1
    QString fileName;  // full path, used in every message
    FileStep step = FileStep::Assign;
    std::uint16_t recordSize = 0;
    std::int32_t fileSize = 0;  // in records, set by RESET and REWRITE
    std::int32_t recordCount = 1;
    std::int32_t position = 0;  // record number for SEEK
    unsigned char* buffer = nullptr;
    std::int32_t result = 0;
    std::int32_t secondary = 0;
    // Current record position of the open file.
    std::int64_t filePos = 0;
    bool assigned = false;
    FileMode openMode = FileMode::ReadWrite;

    bool isOpen() const { return fd >= 0; }
    // Current size in records (queries the file).
    bool querySize(std::int32_t& records);
};

// Logging variant: the mode applies to a following RESET. On failure with report true it
// logs "Fehler bei Zugriff auf <file> mit <step>".
void RunFileStep(ServerContext& ctx, bool report, FileAccessDescriptor& d, int mode);
// Notice variant: read/write mode. On failure with report true it shows the notice
// "Fehler bei Zugriff auf <file>" (and logs it).
void RunFileStep(ServerContext& ctx, bool report, FileAccessDescriptor& d);
// The step itself, without any reporting.
void PerformFileStep(FileAccessDescriptor& d);

}  // namespace karstell
