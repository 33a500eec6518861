#pragma once
// The .dbt memo file of a table.
//
// Block 0 is the file header: bytes 0-3 the next free block (little-endian), bytes 8-15
// the table's base name, byte 16 the version, bytes 20-21 the block size (512 when 0).
// A memo written here is a dBASE IV block: FF FF 08 00, a 4-byte length that counts
// those 8 bytes and the text, the text, then two 0x1F bytes that end the text for
// readers that do not use the length. Memos written by dBASE III software (no block
// signature, text ended by 0x1A) are read as well. The memo file of a dBASE III table
// (version byte 0x83) is written in its own layout: 512-byte blocks, the text ended by
// 0x1A 0x1A (a text holding 0x1A cannot be stored there and is refused with e4value).
//
// A memo is never rewritten in place: a changed memo goes to new blocks at the end, so a
// reader holding the old block number never sees half a text. Memo compression drops
// the blocks no record points to.
#include "engine/FileIo.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class MemoFile {
public:
    MemoFile(const MemoFile&) = delete;
    MemoFile& operator=(const MemoFile&) = delete;

    // Opens and checks the header. Returns 0 or a negative error code.
    static int open(const std::string& path, bool readOnly, std::unique_ptr<MemoFile>& out);
    // Names the memo file of a table whose open found it in place (see TableOpen) without
    // opening it: many opens read no memo at all. The file is opened, through the same
    // checks as open(), by the first read of a stored memo or the first append; a file
    // missing or planted by then fails that call (and each later one, until it is put
    // right) with the code the table's open gives.
    static std::unique_ptr<MemoFile> openLater(const std::string& path, bool readOnly);
    // Creates an empty memo file (replacing any file of that name). 0 or negative code.
    // With `sync` the file reaches the disk before the call returns.
    static int create(const std::string& path, std::string_view tableBaseName, bool sync = false);

    // Reads memo `block` (0 means no memo: empty text). 0 or a negative code when the
    // block lies outside the file or is malformed.
    int read(std::uint32_t block, std::string& out) const;

    // Writes `text` to new blocks at the end of the file and returns their first block
    // in `block` (0 for an empty text, which needs no block). The header's next-free
    // counter is updated under the file's append lock, `attempts` tries.
    int append(std::string_view text, int attempts, std::uint32_t& block);

    // Writes new memos in the dBASE III layout (the table's version byte is 0x83).
    void setDbase3(bool on) {
        dbase3_ = on;
        if (on) blockSize_ = 512;
    }

    // Every later append fails with `code` (nothing written): notes written here would be
    // read by no other program.
    void refuseWrites(int code) { refuseCode_ = code; }
    // True when block 1, where the first note goes, holds a note in the dBASE IV layout (the
    // file holds notes, whatever layout the table asks for now); false also when the file
    // cannot be read.
    bool holdsBlockNotes() const;

    // The file's descriptor, or -1 while it has not been opened (nothing was read or
    // written through this handle).
    int fd() const { return file_.get(); }
    const std::string& path() const { return path_; }

private:
    MemoFile() = default;
    // Opens the file and reads its block size when that is still to do: 0 or a code.
    int ready() const;
    // The file and what its header says, filled in by the first call that needs them.
    mutable FileHandle file_;
    mutable std::uint32_t blockSize_ = 512;
    bool readOnly_ = false;
    bool dbase3_ = false;
    int refuseCode_ = 0;
    std::string path_;
};

}  // namespace engine
