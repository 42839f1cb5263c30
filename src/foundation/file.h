#pragma once
// cFile: the engine's one way of reading and writing a file.
//
// A cFile holds at most one open file, for reading or for writing, named by a script path (the
// folder rules of foundation/folders.h). Values are little-endian and unaligned: bytes, 32-bit
// two's-complement integers, 32-bit IEEE floats, raw bytes, lines (text, CR, LF), zero-terminated
// strings and length-prefixed strings (uint32 byte count, then the bytes). Text read back is UTF-8
// (bytes that are not UTF-8 are taken as Windows-1252 and converted).
//
// Problems are reported through ReportError; a failing operation returns its failure value and
// the object keeps its state. A write that does not reach the file (a full disk) is reported too,
// once per open file, at the write or at the latest when the file is flushed or closed.
// Positions and sizes are 32-bit: files of 2 GB and more are outside what the class handles.

#include <cstdint>
#include <cstdio>
#include <string>

namespace QEL {

class Utf8String;

class cFile {
public:
    cFile() = default;
    ~cFile();
    cFile(const cFile&) = delete;
    cFile& operator=(const cFile&) = delete;

    // Opening closes an open file first; only a null or empty name leaves it open.
    bool OpenToRead(const char* name);
    bool OpenToWrite(const char* name, bool append = false);
    void Close();

    bool IsOpen() const { return m_pFile != nullptr; }
    // True when closed or when the stream's end-of-file indicator is set.
    bool IsEOF() const;
    // 0 read, 1 write: set by the last open attempt, also when it failed.
    int GetMode() const { return m_iMode; }
    int GetPos() const;
    void Seek(int position);
    // Does not move the position; in write mode it counts every byte written so far.
    std::uint32_t GetSize() const;
    void Flush();

    // 0 (0.0) at the end of the file or when closed.
    int ReadByte();
    int ReadInteger();
    float ReadFloat();
    // Bytes read (0 to count), or -1.
    int ReadData(char* buffer, std::uint32_t count);
    // Each fills the string and returns its byte length, or -1 when the file cannot be read.
    int ReadLine(Utf8String& out);    // up to LF; CR and LF trimmed from both ends
    int ReadString(Utf8String& out);  // up to a zero byte
    int ReadString2(Utf8String& out); // length-prefixed; never more than the bytes left

    void WriteByte(std::uint8_t value);
    void WriteInteger(int value);
    void WriteFloat(float value);
    void WriteData(const char* data, std::uint32_t count);
    // Text is written byte for byte; a null text writes nothing.
    void WriteLine(const char* text);
    void WriteString(const char* text);
    void WriteString2(const char* text);

private:
    bool CanRead(const char* closedMessage);
    bool CanWrite();
    void Write(const void* data, size_t count);
    void ReportWriteFailure(int error);
    // Reads the text up to the terminator byte (lines, zero-terminated strings).
    void ReadUntil(char terminator, Utf8String& out);
    std::uint32_t BytesLeft() const;
    // Sets the end-of-file state when no byte is left (a file that grew keeps its next byte).
    void MarkEndOfFile();

    std::FILE* m_pFile = nullptr;
    int m_iMode = 0;
    bool m_bWriteFailed = false;
    std::string m_sPath;           // the system path, for messages
    bool m_bLargeFile = false;     // opened for reading at more bytes than a string may hold
    char* m_pLineBuffer = nullptr; // reused by line and string reads (malloc'd for getdelim)
    size_t m_iLineCapacity = 0;
};

// Opens a stdio stream on a UTF-8 system path (never a folder). Every part of the engine that
// opens a stream itself goes through this.
std::FILE* OpenFileUtf8(const char* path, const char* mode);

// ---- file helpers by name (script paths) -----------------------------------------------------

// Size of a file found by the read rules, or 0 (reporting "Could not find file ").
std::uint32_t GetFileSizeByName(const char* name);
// Last-write time in seconds since 1970-01-01 00:00 UTC; false when the file is not found.
bool GetFileModifiedTime64(const char* name, std::int64_t& seconds);
// The low 32 bits of GetFileModifiedTime64 (0 when nothing was found).
bool GetFileModifiedTime(const char* name, int& seconds);
// Sets the last-write time of a "raw:" file or a file in the write folder; a file only in the read
// folder keeps its time.
void SetFileModifiedTime(const char* name, int seconds);
// Deletes a "raw:" file or a file in the write folder; a file only in the read folder stays.
void DeleteFile(const char* name);

// Deletes every file of the script's file table, closing them (master reset and shutdown).
void DeleteAllFiles();

} // namespace QEL
