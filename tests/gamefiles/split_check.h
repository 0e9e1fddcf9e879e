#pragma once
// Running scriptsplit on a test game and checking what it wrote: the rows of
// scripts.tsv, and each .txt and status against the retrace6 program run on its .scr
// with the same switches.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace scriptsplittest {

using testsupport::Files;
using ProgramRun = testsupport::Run;

inline ProgramRun split(const std::vector<std::string>& args, const Files& files = {}) {
    return testsupport::runProgram(PROGRAM_PATH, args, files);
}

struct TsvRow {
    std::string kind, room, number, offset, size, status, path;
};

inline std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

// The rows after the header; a failure when the header or a row has the wrong shape.
inline std::vector<TsvRow> tsvRows(const ProgramRun& r, const std::string& outDir) {
    std::vector<TsvRow> rows;
    const auto tsv = r.dir->read(outDir + "/scripts.tsv");
    if (!tsv) {
        ADD_FAILURE() << "no " << outDir << "/scripts.tsv";
        return rows;
    }
    std::stringstream in(testsupport::textOf(*tsv));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "kind\troom\tnumber\toffset\tsize\tstatus\tpath");
    while (std::getline(in, line)) {
        const auto f = fieldsOf(line);
        if (f.size() != 7) {
            ADD_FAILURE() << "row of " << f.size() << " fields: " << line;
            continue;
        }
        rows.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
    }
    return rows;
}

// "kind room number path" per row, for comparing a listing at a glance.
inline std::vector<std::string> listing(const std::vector<TsvRow>& rows) {
    std::vector<std::string> out;
    for (const TsvRow& r : rows) out.push_back(r.kind + " " + r.room + " " + r.number + " " + r.path);
    return out;
}

// Every .txt in scripts.tsv is what retrace6 prints for its .scr with `switches`, and its
// status is retrace6's; every .scr is the block at its offset in `data`, whole.
inline void expectLikeRetrace6(const ProgramRun& r, const std::string& outDir, const std::vector<std::string>& switches,
                               const testsupport::Bytes& plainData) {
    for (const TsvRow& row : tsvRows(r, outDir)) {
        SCOPED_TRACE(row.path);
        const std::string stem = row.path.substr(0, row.path.size() - 4);
        const auto scr = r.dir->read(outDir + "/" + stem + ".scr");
        const auto txt = r.dir->read(outDir + "/" + stem + ".txt");
        ASSERT_TRUE(scr && txt);
        const std::size_t offset = std::stoul(row.offset), size = std::stoul(row.size);
        ASSERT_LE(offset + size, plainData.size());
        EXPECT_EQ(*scr, testsupport::Bytes(plainData.begin() + static_cast<std::ptrdiff_t>(offset),
                                           plainData.begin() + static_cast<std::ptrdiff_t>(offset + size)));
        std::vector<std::string> args = switches;
        args.push_back((r.dir->path() / outDir / (stem + ".scr")).string());
        const ProgramRun decoded = testsupport::runProgram(RETRACE6_PATH, args);
        EXPECT_EQ(testsupport::textOf(*txt), decoded.out);
        EXPECT_EQ(row.status, std::to_string(decoded.status));
    }
}

}  // namespace scriptsplittest
