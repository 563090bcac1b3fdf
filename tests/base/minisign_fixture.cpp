#include "minisign_fixture.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <sodium.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace kelmor::testing {
namespace {

void run(std::vector<std::string> args) {
    args.insert(args.begin(), MINISIGN_PROGRAM);
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        throw std::runtime_error("cannot start minisign");
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("minisign failed: " + args.at(1));
    }
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::filesystem::path make_temporary_folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelmor-minisign-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    return tmpl;
}

}  // namespace

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

MinisignKeyPair::MinisignKeyPair() : dir_(make_temporary_folder()) {
    public_key_path_ = dir_ / "k.pub";
    secret_key_path_ = dir_ / "k.key";
    run({"-G", "-W", "-p", public_key_path_.string(), "-s", secret_key_path_.string()});
    public_key_file_ = read_file(public_key_path_);
}

MinisignKeyPair::MinisignKeyPair(std::filesystem::path public_key, std::filesystem::path secret_key)
    : dir_(make_temporary_folder()),
      public_key_path_(std::move(public_key)),
      secret_key_path_(std::move(secret_key)),
      public_key_file_(read_file(public_key_path_)) {}

MinisignKeyPair::~MinisignKeyPair() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string MinisignKeyPair::public_key_line() const {
    std::size_t start = public_key_file_.find('\n') + 1;
    return public_key_file_.substr(start, public_key_file_.find('\n', start) - start);
}

std::string MinisignKeyPair::sign(std::string_view data, Mode mode,
                                  std::string_view trusted_comment) const {
    const std::filesystem::path file = dir_ / "data";
    const std::filesystem::path sig = dir_ / "data.minisig";
    write_file(file, data);
    std::vector<std::string> args{"-S", "-s",        secret_key_path_.string(), "-m", file.string(),
                                  "-x", sig.string()};
    if (mode == Mode::legacy) {
        args.push_back("-l");
    }
    if (!trusted_comment.empty()) {
        args.push_back("-t");
        args.emplace_back(trusted_comment);
    }
    run(std::move(args));
    return read_file(sig);
}

std::string MinisignKeyPair::signature_for_server(std::string_view data, Mode mode,
                                                  std::string_view trusted_comment) const {
    return base::base64_encode(sign(data, mode, trusted_comment)) + "\n";
}

}  // namespace kelmor::testing
