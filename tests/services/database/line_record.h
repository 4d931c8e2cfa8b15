// What bussim's record of the line tells an end-to-end run: the module frames
// the line carried whole, the longest pause inside one, the frames another
// station's byte met and left whole, the frames a pause cut, and every whole
// frame with its time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engineclient/bus_frame.h"
#include "tests/engine/app/engine_process.h"

namespace hubro_test {

// A whole module frame in which a byte met another station's byte and stayed
// the module's (the PC's 0xFF on a module's byte).
struct MetFrame {
    int source = 0;
    double at = 0;  // the frame's end, seconds since bussim started
    // The first byte met: -1 the module's claim 0xFF, 0 the frame's first
    // byte (the PC's sync as the module claimed, or the 0xFF the PC's fill
    // answers the claim with), later ones inside it.
    int byteIndex = 0;
    // The module claimed after the PC had left the line silent 45 ms or more
    // (its fill stopped): a byte inside such a frame is the PC's late fill.
    bool claimedInASilence = false;
};

// A whole frame with a good checksum, as the record carried it.
struct RecordedFrame {
    int source = 0;  // -1 the PC
    double at = 0;   // its last byte, seconds since bussim started
    std::vector<uint8_t> bytes;
};

struct LineRecordFacts {
    size_t moduleFrames = 0;    // whole module frames with a good checksum
    double longestGapMs = 0;    // the longest time between two bytes of one of them
    int longestGapSource = -1;  // whose frame that was
    double longestGapAt = 0;    // and when (seconds since bussim started)
    size_t stalls = 0;          // frames a pause cut (the record's stall marks)
    size_t pcStalls = 0;        // of them the PC's own
    std::vector<double> stallsAt;  // when (seconds since bussim started)
    size_t pcRequests = 0;      // whole frames the PC sent to a module address
    size_t pcReplies = 0;       // and to 0x0000
    std::vector<MetFrame> met;
    std::vector<RecordedFrame> frames;  // every whole frame, in the record's order
};

// Walks the record (read with its stall marks) sender by sender as the
// stations frame it: a frame starts with a byte below 0xF0 and ends with the
// count its third byte gives. A detection burst (the PC's 0xFE between its
// frames) is passed over until 60 ms of silence.
inline LineRecordFacts ReadLineFacts(const std::vector<engine_test::RecordedByte>& line) {
    LineRecordFacts facts;
    struct Claim {
        bool inASilence = false;
        bool met = false;
    };
    struct Open {
        std::vector<uint8_t> bytes;
        double lastAt = 0;
        double gapMs = 0;
        double gapAt = 0;
        Claim claim;
        int firstMet = -2;  // none
    };
    std::map<int, Open> open;
    std::map<int, Claim> claims;  // a module's 0xFF before its frame
    double burstUntil = -1;
    double lastAt = 0;
    double lastPcAt = 0;
    for (const engine_test::RecordedByte& b : line) {
        if (b.stall) {
            ++facts.stalls;
            if (b.source == -1) ++facts.pcStalls;
            facts.stallsAt.push_back(b.seconds);
            open.erase(b.source);
            continue;
        }
        const double sinceLast = b.seconds - lastAt;
        lastAt = b.seconds;
        if (b.source == -1) lastPcAt = b.seconds;
        if (burstUntil >= 0) {
            if (sinceLast < 0.060) continue;
            burstUntil = -1;
        }
        if (b.source < -1) continue;
        if (b.source == -1 && b.byte == 0xFE && open.find(-1) == open.end()) {
            burstUntil = b.seconds;
            open.clear();
            continue;
        }
        auto it = open.find(b.source);
        if (it == open.end()) {
            if (b.byte >= 0xF0) {
                if (b.source >= 0 && b.byte == 0xFF)
                    claims[b.source] = {b.seconds - lastPcAt >= 0.045, b.collision};
                continue;
            }
            it = open.emplace(b.source, Open{}).first;
            it->second.claim = claims[b.source];
            claims.erase(b.source);
            if (it->second.claim.met) it->second.firstMet = -1;
        } else if ((b.seconds - it->second.lastAt) * 1000.0 > it->second.gapMs) {
            it->second.gapMs = (b.seconds - it->second.lastAt) * 1000.0;
            it->second.gapAt = b.seconds;
        }
        Open& f = it->second;
        if (b.collision && f.firstMet == -2) f.firstMet = static_cast<int>(f.bytes.size());
        f.bytes.push_back(static_cast<uint8_t>(b.byte));
        f.lastAt = b.seconds;
        if (f.bytes.size() > 3 && f.bytes.size() == f.bytes[2]) {
            if (FrameChecksumOk(f.bytes.data(), f.bytes.size()))
                facts.frames.push_back({b.source, b.seconds, f.bytes});
            if (b.source == -1 && FrameChecksumOk(f.bytes.data(), f.bytes.size()))
                ++(f.bytes[0] == 0 && f.bytes[1] == 0 ? facts.pcReplies : facts.pcRequests);
            if (b.source >= 0 && FrameChecksumOk(f.bytes.data(), f.bytes.size())) {
                ++facts.moduleFrames;
                if (f.gapMs > facts.longestGapMs) {
                    facts.longestGapMs = f.gapMs;
                    facts.longestGapSource = b.source;
                    facts.longestGapAt = f.gapAt;
                }
                if (f.firstMet != -2)
                    facts.met.push_back({b.source, b.seconds, f.firstMet, f.claim.inASilence});
            }
            open.erase(it);
        }
    }
    return facts;
}

inline std::string DescribeLineFacts(const LineRecordFacts& f) {
    char text[256];
    std::snprintf(
        text, sizeof text,
        "module frames on the line: %zu; the PC's requests %zu and replies %zu; longest gap inside "
        "a module's frame: %.2f ms (module %04X at %.3f s); cut by a pause (stall): %zu, of them "
        "the PC's %zu; met by another station's byte and left whole: %zu",
        f.moduleFrames, f.pcRequests, f.pcReplies, f.longestGapMs,
        f.longestGapSource < 0 ? 0 : f.longestGapSource, f.longestGapAt, f.stalls, f.pcStalls,
        f.met.size());
    std::string out = text;
    for (const MetFrame& m : f.met) {
        const std::string where = m.byteIndex < 0    ? "its claim"
                                  : m.byteIndex == 0 ? "its first byte"
                                                     : "its byte " + std::to_string(m.byteIndex);
        std::snprintf(text, sizeof text,
                      "\n  the PC's byte met module %04X's frame at %s%s (%.3f s)", m.source,
                      where.c_str(), m.claimedInASilence ? ", claimed in a silence of the PC" : "",
                      m.at);
        out += text;
    }
    return out;
}

}  // namespace hubro_test
