// The fixture host of the Windows build under Wine. Linux programs run through the service of
// linux_host.py (Wine can start them but does not report how they ended); Windows programs run
// here with CreateProcessW.
// Winsock before windows.h, which would otherwise bring the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>

#include "base/wide.hpp"
#include "fixture_host.hpp"
#include "framework/updater/command_line.hpp"

namespace kelmor::testing {

namespace fs = std::filesystem;

namespace {

// Throws with a hint when the variable is missing or empty, so a test started outside the host's
// launcher fails with a clear message.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(
            std::string(name) +
            " is not set: run the test through tests/support/win32/linux_host.py");
    }
    return value;
}

// Owns one TCP socket; Winsock is started once per process on first use, and if that start failed,
// every later construction throws.
class Socket {
  public:
    Socket() {
        static const bool started = [] {
            WSADATA data;
            return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }();
        if (!started) {
            throw std::runtime_error("WSAStartup failed");
        }
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (socket_ == INVALID_SOCKET) {
            throw std::runtime_error("cannot make a socket");
        }
    }
    ~Socket() { ::closesocket(socket_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    SOCKET get() const { return socket_; }

  private:
    SOCKET socket_ = INVALID_SOCKET;
};

// One request to the Linux host and its answer.
nlohmann::json ask_linux_host(nlohmann::json request) {
    // Every request carries the token the host expects.
    request["token"] = environment("KELMOR_LINUX_HOST_TOKEN");
    const Socket socket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The variable holds the host's port on the loopback address; stoi throws when it is not a
    // number.
    address.sin_port = ::htons(static_cast<u_short>(std::stoi(environment("KELMOR_LINUX_HOST"))));
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot reach the Linux host");
    }
    const std::string line = request.dump() + "\n";
    // send may take only part of the line, so sending goes on from where it stopped.
    for (std::size_t sent = 0; sent < line.size();) {
        const int n =
            ::send(socket.get(), line.data() + sent, static_cast<int>(line.size() - sent), 0);
        if (n <= 0) {
            throw std::runtime_error("cannot send to the Linux host");
        }
        sent += static_cast<std::size_t>(n);
    }
    std::string answer;
    char buffer[4096];
    // A reply is one JSON line: reading stops at its newline or when the host closes the
    // connection.
    for (int n; (n = ::recv(socket.get(), buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
        if (answer.ends_with('\n')) {
            break;
        }
    }
    // Throws when the answer is empty or not JSON, as when the host closed the connection without
    // replying.
    nlohmann::json reply = nlohmann::json::parse(answer);
    if (reply.contains("error")) {
        throw std::runtime_error("the Linux host refused: " + reply["error"].get<std::string>());
    }
    return reply;
}

// /usr/bin/env is a Linux program; C:\tools\a.exe does not start with a slash, so it is run as a
// Windows program.
bool is_linux_program(const std::string& program) {
    return program.starts_with('/');
}

// The Linux path of an argument that is an absolute Windows path ("C:\..." or "C:/..."), through
// Wine's own mapping; other arguments as they are.
std::string linux_argument(const std::string& argument) {
    // C:\data and C:/data qualify; C: alone is too short, and C:data lacks the separator.
    const bool windows_path = argument.size() > 2 &&
                              std::isalpha(static_cast<unsigned char>(argument[0])) &&
                              argument[1] == ':' && (argument[2] == '\\' || argument[2] == '/');
    if (!windows_path) {
        return argument;
    }
    using ToUnix = char*(CDECL*)(LPCWSTR);
    // Looked up once; only Wine's kernel32 exports this function, so a null result means the tests
    // are not running under Wine.
    static const auto to_unix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (to_unix == nullptr) {
        throw std::runtime_error("not running under Wine");
    }
    char* unix_path = to_unix(base::wide_from_utf8(argument).c_str());
    if (unix_path == nullptr) {
        throw std::runtime_error("no Linux path for " + argument);
    }
    std::string result = unix_path;
    ::HeapFree(::GetProcessHeap(), 0, unix_path);
    return result;
}

nlohmann::json linux_argv(const std::vector<std::string>& args) {
    nlohmann::json argv = nlohmann::json::array();
    for (const std::string& arg : args) {
        argv.push_back(linux_argument(arg));
    }
    return argv;
}

// Quotes each argument for Windows, starts the joined line without a console window, waits for it
// to end and throws unless the exit code is zero.
void run_windows_program(const std::vector<std::string>& args) {
    std::string command_line;
    for (const std::string& arg : args) {
        command_line +=
            (command_line.empty() ? "" : " ") + framework::updater::quote_windows_argument(arg);
    }
    // CreateProcessW may modify the command line, so it needs a writable buffer.
    std::wstring mutable_line = base::wide_from_utf8(command_line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, mutable_line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &process)) {
        throw std::runtime_error("cannot start " + args.front());
    }
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hProcess);
    if (status != 0) {
        throw std::runtime_error("a fixture program failed: " + args.front());
    }
}

}  // namespace

// create_directory returns false when the random name is taken, so the loop tries another until
// one is new.
TempDir::TempDir() {
    std::random_device random;
    for (;;) {
        const fs::path candidate =
            fs::temp_directory_path() / ("kelmor-test-" + std::to_string(random()));
        if (fs::create_directory(candidate)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void run_program(std::vector<std::string> args) {
    if (!is_linux_program(args.front())) {
        run_windows_program(args);
        return;
    }
    // The host runs the program to its end and answers with its status and output; the output goes
    // into the error message.
    const nlohmann::json reply = ask_linux_host({{"op", "run"}, {"argv", linux_argv(args)}});
    if (reply.at("status").get<int>() != 0) {
        throw std::runtime_error("a fixture program failed: " + args.front() + ": " +
                                 reply.at("output").get<std::string>());
    }
}

BackgroundProgram::BackgroundProgram(std::vector<std::string> args) {
    if (!is_linux_program(args.front())) {
        throw std::runtime_error("only Linux programs run in the background: " + args.front());
    }
    // The host answers with an id for later requests and the first line the program printed.
    const nlohmann::json reply = ask_linux_host({{"op", "spawn"}, {"argv", linux_argv(args)}});
    id_ = reply.at("id").get<std::int64_t>();
    first_line_ = reply.at("line").get<std::string>();
}

BackgroundProgram::~BackgroundProgram() {
    try {
        // kill can throw when the host cannot be reached, and an exception must not leave a
        // destructor.
        kill();
    } catch (const std::exception&) {
        // The host ends every program that is still running when the test program has ended.
    }
}

void BackgroundProgram::kill() {
    if (id_ > 0) {
        // id_ becomes -1 only after the host has answered, so a failed stop can be tried again.
        ask_linux_host({{"op", "stop"}, {"id", id_}});
        id_ = -1;
    }
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // Remembers the earlier value so that the destructor can restore it.
    if (const char* previous = std::getenv(name)) {
        previous_ = previous;
    }
    // The C runtime's copy for getenv, the process's block for the programs it starts.
    ::_putenv_s(name, value.c_str());
    ::SetEnvironmentVariableW(base::wide_from_utf8(name).c_str(),
                              base::wide_from_utf8(value).c_str());
}

// Without an earlier value, an empty value for _putenv_s and a null one for
// SetEnvironmentVariableW remove the variable.
ScopedEnv::~ScopedEnv() {
    ::_putenv_s(name_, previous_ ? previous_->c_str() : "");
    ::SetEnvironmentVariableW(base::wide_from_utf8(name_).c_str(),
                              previous_ ? base::wide_from_utf8(*previous_).c_str() : nullptr);
}

}  // namespace kelmor::testing
