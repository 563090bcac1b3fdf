/*
 * Makes minisign key pairs and signatures by running the minisign program, keeping its files in
 * the pair's own temporary folder. The default constructor generates a key pair there and reads
 * the public-key file once into memory. sign writes the data into that folder, runs minisign -S
 * and returns the signature file it wrote. signature_for_server wraps that file in Base64 for the
 * server format.
 */
#include "minisign_fixture.hpp"

#include <vector>

namespace kelmor::testing {
namespace {

void run(std::vector<std::string> args) {
    // Puts the minisign program in front so that args holds the whole command for run_program.
    args.insert(args.begin(), MINISIGN_PROGRAM);
    run_program(std::move(args));
}

}  // namespace

MinisignKeyPair::MinisignKeyPair() {
    public_key_path_ = dir_.path() / "k.pub";
    secret_key_path_ = dir_.path() / "k.key";
    // -W makes a key without a password, so the secret key can later sign without a prompt.
    run({"-G", "-W", "-p", public_key_path_.string(), "-s", secret_key_path_.string()});
    public_key_file_ = read_file(public_key_path_);
}

MinisignKeyPair::MinisignKeyPair(std::filesystem::path public_key, std::filesystem::path secret_key)
    : public_key_path_(std::move(public_key)),
      secret_key_path_(std::move(secret_key)),
      public_key_file_(read_file(public_key_path_)) {}

MinisignKeyPair::~MinisignKeyPair() = default;

std::string MinisignKeyPair::public_key_line() const {
    // The key sits on the second line, after the comment line. start points just past the first
    // line feed, and the length runs to the next line feed. With no second line feed, the
    // substring runs to the end of the file.
    std::size_t start = public_key_file_.find('\n') + 1;
    return public_key_file_.substr(start, public_key_file_.find('\n', start) - start);
}

std::string MinisignKeyPair::sign(std::string_view data, Mode mode,
                                  std::string_view trusted_comment) const {
    // Every call reuses these two file names, so a signature must be read back before the same
    // pair signs again.
    const std::filesystem::path file = dir_.path() / "data";
    const std::filesystem::path sig = dir_.path() / "data.minisig";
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
