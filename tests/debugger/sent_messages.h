// tests/debugger/sent_messages.h
//
// SentMessages: while alive, what the stub would send to the IDE is kept
// here as "WORD arguments" texts instead.
#pragma once

#include "debugger/debugger_stub.h"
#include "tests/support/string_bytes.h"

#include <string>
#include <vector>

class SentMessages {
public:
    SentMessages()
    {
        s_current = this;
        DebuggerSetSendHookForTesting(record);
    }
    ~SentMessages()
    {
        DebuggerSetSendHookForTesting(nullptr);
        s_current = nullptr;
    }
    SentMessages(SentMessages const&) = delete;
    SentMessages& operator=(SentMessages const&) = delete;

    // The messages so far, forgotten.
    std::vector<std::string> take() { return std::exchange(m_messages, {}); }

private:
    static void record(TALVstring const& word, TALVstring const& arguments)
    {
        s_current->m_messages.push_back(bytes_of(word) + " " + bytes_of(arguments));
    }

    static inline SentMessages* s_current = nullptr;
    std::vector<std::string> m_messages;
};

// Runs one command as the IDE would send it: "WORD arguments".
inline bool run_command(std::string const& message)
{
    TALVstring word;
    TALVstring arguments;
    DebuggerSplitMessage(TALVstring::FromBytes(message.data(), uint32_t(message.size()), kEncodingASCII), word,
                         arguments);
    return DebuggerHandleCommand(word, arguments);
}
