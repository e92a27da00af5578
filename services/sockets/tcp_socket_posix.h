// services/sockets/tcp_socket_posix.h
//
// TCPSocketPosix: the one TCP connection of the runtime, over the BSD-style
// table. The descriptor is non-blocking; connecting, accepting, receiving
// and sending make progress only in Poll, which tests the descriptor with a
// zero-time-out select. Received bytes wait in m_receiveBuffer until read,
// written bytes in m_sendBuffer until the socket takes them (at most 65,536
// bytes a poll). In IPC mode the peer is 127.0.0.1 and the port comes from
// a path (IpcPortFromPath), so two processes with one path meet.
//
// Events are dispatched from inside Poll, Connect, DoAccept and SetError,
// so a handler may close the socket before the operation returns: every
// step checks the descriptor again, and Poll holds the owner so that a
// close cannot destroy the core under it.
#pragma once

#include "services/sockets/chunked_byte_queue.h"
#include "services/sockets/socket_core.h"

class TCPSocketPosix final : public TCPSocketImp {
public:
    explicit TCPSocketPosix(RuntimeObject* owner);
    ~TCPSocketPosix() override;

    void Listen(int32_t port) override;
    void Poll() override;
    bool HasDataToSend() override { return m_sendBuffer && m_sendBuffer->TotalBytes() != 0; }
    bool HasDataToRead() override;
    void Purge() override;
    void DiscardPendingSend() override;
    int32_t Port() override;
    int32_t Handle() override { return m_fileDescriptor; }
    void Close(bool full) override;
    void Reset(bool full) override;
    void Connect(TALVstring const& address, int32_t port) override;
    void Write(TALVstring const& text) override;
    TALVstring Read(int32_t count) override;
    TALVstring ReadAll() override { return Take(0x7FFFFFFF, true); }
    TALVstring RemoteAddress() override;
    bool SetError(int32_t code) override;
    int32_t BytesAvailable() override { return m_receiveBuffer ? int32_t(m_receiveBuffer->TotalBytes()) : 0; }
    int32_t BytesLeftToSend() override { return m_sendBuffer ? int32_t(m_sendBuffer->TotalBytes()) : 0; }
    TALVstring Lookahead() override { return Take(0x7FFFFFFF, false); }
    int32_t FindReceivedByte(uint8_t byte, uint32_t from) override
    {
        return m_receiveBuffer ? m_receiveBuffer->Find(byte, from) : -1;
    }

    int32_t m_fileDescriptor { -1 };
    int32_t m_receiveChunkSize { kSmallChunk };
    bool m_isIpc { false };
    // Listens on 127.0.0.1 only, whatever the owner's interface.
    bool m_loopbackOnly { false };
    TALVstring m_ipcPath;
    ChunkedByteQueue* m_receiveBuffer { nullptr };
    ChunkedByteQueue* m_sendBuffer { nullptr };
    bool m_isListenSocket { false };
    bool m_writePending { false };

    static constexpr int32_t kSmallChunk = 8192;
    static constexpr int32_t kLargeBuffer = 1 << 20;
    static constexpr int32_t kMostSentAtOnce = 65536;

private:
    void MakeSocket();
    // A new descriptor for Connect or Listen; false after SetError.
    bool StartDescriptor();
    void SetBufferSizes(int32_t size);
    void SetBlocking(bool blocking);
    void SendFromBuffer();
    bool RecvToBuffer();
    void DoAccept();
    // Binds to `address` (network order) at `port`; false after SetError.
    bool BindTo(uint32_t address, uint16_t port);
    // Up to `count` buffered bytes as a string of no particular encoding.
    TALVstring Take(int32_t count, bool consume);
    void ReplaceBuffers();
};

extern "C" {
void TCPSocketPosixSetIPCPath(TCPSocketImp* core, StringRecord* path);
// Makes the core's listening bind to the loopback address only.
void TCPSocketPosixSetLoopbackOnly(TCPSocketImp* core);
// A TCPSocket object whose core takes `handle` as its connected descriptor;
// one reference for the caller; nil when the class or its core is missing.
RuntimeObject* NewTCPSocketFromHandle(int32_t handle);
int32_t IpcPortFromPath(StringRecord* path);
}

// The mapping of Winsock error numbers (minus 10000) to the SocketCore codes.
int32_t TCPSocketMapError(int32_t error);
// A pointer to the network-order IPv4 address of a dotted text or host
// name, or nil when it resolves to nothing.
uint32_t const* ResolveHostAddress(char const* text);
