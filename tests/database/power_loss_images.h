// tests/database/power_loss_images.h: what a machine that loses power while
// the engine works may leave of a database file and its journal.
//
// A StepLog records the engine's file steps (writes, length changes,
// syncs, creations, removals and folder syncs). A PowerLossReplay plays the
// log over the files as they were when it began and, at each point of it,
// makes crash images under these models, on a device of sectors of 512 or
// 4096 bytes:
//   - lost writes: everything up to each file's last sync is kept, and of
//     the writes and length changes after it any subset lands, in any
//     order, each write torn into its sectors; a file created or removed
//     since the folder's last sync may or may not be so (with none of them
//     landing, the image is exactly what the syncs made durable);
//   - garbage in flight: every step before the point landed, and the write
//     at the point left random bytes in some of its own sectors;
//   - a sector in flight turned to garbage: as above, but each sector the
//     write touches that is spoiled turns to garbage whole, its bytes
//     outside the write included.
#pragma once

#include "database/storage/engine_file.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

struct LoggedFileStep {
    EngineFileStepKind kind;
    EngineFileRole role;
    uint64_t offset;
    std::string bytes;
};

// Records every step; with `declinedSync` set, the sync of that ordinal
// (counting from 0 over the syncs and folder syncs of the log) is left out
// and not recorded.
class StepLog : public EngineFileRecorder {
public:
    bool Step(EngineFileStep const& step) override
    {
        bool sync = step.kind == EngineFileStepKind::Sync || step.kind == EngineFileStepKind::SyncFolder;
        if (sync && m_syncs++ == declinedSync)
            return false;
        steps.push_back({ step.kind, step.role, step.offset,
                          std::string(reinterpret_cast<char const*>(step.bytes), step.count) });
        return true;
    }
    size_t Syncs() const { return size_t(m_syncs); }

    std::vector<LoggedFileStep> steps;
    int declinedSync { -1 };

private:
    int m_syncs { 0 };
};

// The database file and its journal, by role.
struct FileImage {
    bool exists { false };
    std::string bytes;
};
struct DiskImage {
    FileImage files[2];
    FileImage& operator[](EngineFileRole role) { return files[size_t(role)]; }
    FileImage const& operator[](EngineFileRole role) const { return files[size_t(role)]; }
};

inline void write_into(std::string& bytes, uint64_t offset, std::string const& data)
{
    if (bytes.size() < offset + data.size())
        bytes.resize(size_t(offset + data.size()), '\0');
    bytes.replace(size_t(offset), data.size(), data);
}

class PowerLossReplay {
public:
    PowerLossReplay(DiskImage const& base, std::vector<LoggedFileStep> const& log, size_t sector = 512)
        : m_log(log), m_sector(sector), m_current(base), m_durable(base)
    {
    }

    // Steps made so far.
    size_t Point() const { return m_point; }
    bool AtEnd() const { return m_point == m_log.size(); }
    LoggedFileStep const& Next() const { return m_log[m_point]; }

    // Makes the next step.
    void Advance()
    {
        LoggedFileStep const& step = m_log[m_point];
        FileImage& file = m_current[step.role];
        auto& pending = m_pending[size_t(step.role)];
        switch (step.kind) {
        case EngineFileStepKind::Create:
            file.exists = true;
            file.bytes.clear();
            m_entries.push_back(m_point);
            pending.push_back(m_point);
            break;
        case EngineFileStepKind::Remove:
            file.exists = false;
            m_entries.push_back(m_point);
            break;
        case EngineFileStepKind::Write:
            write_into(file.bytes, step.offset, step.bytes);
            pending.push_back(m_point);
            break;
        case EngineFileStepKind::SetLength:
            file.bytes.resize(size_t(step.offset), '\0');
            pending.push_back(m_point);
            break;
        case EngineFileStepKind::Sync:
            m_durable[step.role].bytes = file.bytes;
            pending.clear();
            break;
        case EngineFileStepKind::SyncFolder:
            for (size_t role = 0; role < 2; ++role)
                m_durable.files[role].exists = m_current.files[role].exists;
            m_entries.clear();
            break;
        }
        ++m_point;
    }

    // Every step so far landed, as a process killed at this point leaves it.
    DiskImage const& Everything() const { return m_current; }

    // Lost writes: each unsynced piece, and each creation or removal since
    // the folder's last sync, lands with the chance `share`.
    DiskImage LostWrites(std::mt19937& random, double share) const
    {
        std::bernoulli_distribution lands(share);
        DiskImage image = m_durable;
        for (size_t role = 0; role < 2; ++role) {
            std::vector<std::pair<uint64_t, std::string>> pieces;   // a length change: offset, no bytes
            std::vector<bool> isLength;
            for (size_t index : m_pending[role]) {
                LoggedFileStep const& step = m_log[index];
                if (step.kind != EngineFileStepKind::Write) {
                    if (lands(random)) {
                        pieces.emplace_back(step.kind == EngineFileStepKind::Create ? 0 : step.offset, "");
                        isLength.push_back(true);
                    }
                    continue;
                }
                for (size_t at = 0; at < step.bytes.size();) {
                    uint64_t offset = step.offset + at;
                    size_t size = std::min(step.bytes.size() - at, size_t(m_sector - offset % m_sector));
                    if (lands(random)) {
                        pieces.emplace_back(offset, step.bytes.substr(at, size));
                        isLength.push_back(false);
                    }
                    at += size;
                }
            }
            std::vector<size_t> order(pieces.size());
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = i;
            std::shuffle(order.begin(), order.end(), random);
            for (size_t i : order) {
                if (isLength[i])
                    image.files[role].bytes.resize(size_t(pieces[i].first), '\0');
                else
                    write_into(image.files[role].bytes, pieces[i].first, pieces[i].second);
            }
        }
        // Of the creations and removals since the folder's last sync, the
        // first few are kept (none when nothing unsynced lands).
        std::uniform_int_distribution<size_t> kept(0, m_entries.size());
        size_t entries = share == 0.0 ? 0 : share == 1.0 ? m_entries.size() : kept(random);
        for (size_t i = 0; i < entries; ++i) {
            LoggedFileStep const& step = m_log[m_entries[i]];
            image[step.role].exists = step.kind == EngineFileStepKind::Create;
        }
        return image;
    }

    // Garbage in flight: the next step (a write) left random bytes in some of
    // its sectors, at least one, and everything before it landed. With
    // `wholeSectors` a spoiled sector turns to garbage from its first byte
    // to its last (or the file's end), not only where the write went.
    DiskImage Garbage(std::mt19937& random, bool wholeSectors = false) const
    {
        LoggedFileStep const& step = m_log[m_point];
        DiskImage image = m_current;
        std::string& bytes = image[step.role].bytes;
        write_into(bytes, step.offset, step.bytes);
        std::bernoulli_distribution spoiled(0.5);
        std::uniform_int_distribution<int> byte(0, 255);
        bool any = false;
        for (size_t at = 0; at < step.bytes.size();) {
            uint64_t offset = step.offset + at;
            size_t size = std::min(step.bytes.size() - at, size_t(m_sector - offset % m_sector));
            if (spoiled(random) || (!any && at + size == step.bytes.size())) {
                size_t from = size_t(offset), to = size_t(offset) + size;
                if (wholeSectors) {
                    from -= from % m_sector;
                    to = std::min(bytes.size(), from + m_sector);
                }
                for (size_t i = from; i < to; ++i)
                    bytes[i] = char(byte(random));
                any = true;
            }
            at += size;
        }
        return image;
    }

private:
    std::vector<LoggedFileStep> const& m_log;
    size_t m_sector;
    size_t m_point { 0 };
    DiskImage m_current;
    DiskImage m_durable;                 // contents as of each file's last sync, entries as of the folder's
    std::vector<size_t> m_pending[2];    // content steps since each file's last sync
    std::vector<size_t> m_entries;       // creations and removals since the folder's last sync
};
