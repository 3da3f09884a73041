// Base64, CRC-32, MD5, password encryption of texts and mail.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/binary_text.h"
#include "runtime/mail.h"
#include "runtime/settings_store.h"
#include "tests/unit/export_calls.h"
#include "vm/heap.h"

using namespace kx;
using kx::test::kWhole;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// The output has half as many bytes as the hex text has digits, so an odd last digit is dropped.
std::string unhex(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  runtime::hexDecode(hex, reinterpret_cast<uint8_t*>(out.data()), out.size());
  return out;
}

// Both helpers push the arguments by reference; the StringVars live until callString has returned,
// and callString pushes the result slot after them.
class EncodingExports : public test::ExportCalls {
 protected:
  std::string stringOf(std::string_view name, std::string_view a) {
    StringVar sa(a);
    h.pushAddr(sa.ref());
    return callString(name);
  }
  std::string stringOf(std::string_view name, std::string_view a, std::string_view b) {
    StringVar sa(a), sb(b);
    h.pushAddr(sa.ref()).pushAddr(sb.ref());
    return callString(name);
  }
};

TEST_F(EncodingExports, Base64RoundTrips) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {"ABCD", "QUJDRA=="},
      {std::string("\0\xff\xfe", 3), "AP/+"}, {"foobar", "Zm9vYmFy"},
  };
  for (const Case& c : cases) {
    // Each case is checked both ways: the bytes encode to the text and the text decodes back to
    // the bytes.
    EXPECT_EQ(stringOf("EncodeBase64", c.bytes), c.text);
    EXPECT_EQ(stringOf("DecodeBase64", c.text), c.bytes) << c.text;
    // CR and LF anywhere are skipped.
    for (size_t at = 0; at <= c.text.size(); ++at) {
      std::string broken = c.text;
      broken.insert(at, "\r\n");
      EXPECT_EQ(stringOf("DecodeBase64", broken), c.bytes) << c.text << " broken at " << at;
    }
  }
}

// Junk ends the decoding; the announced length stays and unreached bytes
// are zero.  A final group without padding still gives its bytes.
TEST_F(EncodingExports, Base64DecodingOfBadText) {
  struct Case {
    std::string text, bytes;
  };
  // Worked case: "QUJD!xyz" announces 8 / 4 * 3 = 6 bytes, and decoding stops at '!' after "ABC",
  // so the other three stay zero; "QU!D" announces 3 but stops inside its first group, keeping
  // only the 'A' that "QU" already completes; a lone "Q" completes no byte, and "QUJDR" gives just
  // "ABC".
  const Case cases[] = {
      {"QUJD!xyz", std::string("ABC\0\0\0", 6)},
      {"QU!D", std::string("A\0\0", 3)},
      {"!UJD", std::string(3, '\0')},
      {"QQ", "A"},
      {"QUI", "AB"},
      {"QUJDRA", "ABCD"},
      {"Q", ""},
      {"QUJDR", "ABC"},
      {"====", ""},
      {"QQ==QUJD", std::string("A\0\0\0\0\0", 6)},  // what follows padding is not read
      {"QUJD\r\n", "ABC"},
      {"QQ==\r\n", "A"},
  };
  for (const Case& c : cases) EXPECT_EQ(stringOf("DecodeBase64", c.text), c.bytes) << c.text;
}

TEST_F(EncodingExports, BinToBase64Counts) {
  StringVar text("ABCD");
  struct Case {
    int32_t count;
    const char* out;
    bool range;
  };
  // kWhole encodes all four bytes and 2 encodes "AB"; 0 and a negative count give empty text,
  // while 5, beyond the four-byte block, raises ERangeError.
  const Case cases[] = {{kWhole, "QUJDRA==", false}, {2, "QUI=", false}, {0, "", false}, {-1, "", false}, {5, "", true}};
  for (const Case& c : cases) {
    StringVar slot;
    // The record gives the block's size (4) and address; the count and the address of the result
    // slot follow.
    h.pushRecord(TSafePointer{4, text.ref()}).push(c.count).pushAddr(slot.address());
    if (c.range) {
      EXPECT_THROW(h.call("BinToBase64"), ERangeError);
    } else {
      h.call("BinToBase64");
      EXPECT_EQ(slot.view(), c.out);
    }
  }
}

TEST_F(EncodingExports, Crc32AndItsChaining) {
  StringVar text("123456789");
  // Arguments are the block as size and address, the number of bytes to hash and the running CRC
  // to continue from.
  auto crc = [&](Addr at, int32_t size, int32_t count, int32_t seed) {
    h.pushRecord(TSafePointer{size, at}).push(count).push(seed);
    return uint32_t(h.call("GetCRC32").cell);
  };
  EXPECT_EQ(crc(text.ref(), 9, kWhole, 0), 0xCBF43926u);  // the standard check value
  // With a count of 0 or less nothing is hashed and the seed comes back unchanged.
  EXPECT_EQ(crc(text.ref(), 9, 0, 0x1234), 0x1234u);
  EXPECT_EQ(crc(text.ref(), 9, -4, int32_t(0xDEADBEEF)), 0xDEADBEEFu);
  // Hashing the first split bytes and continuing from that value over the rest gives the value of
  // the whole text, for every split from 0 to 9.
  for (int32_t split = 0; split <= 9; ++split) {
    uint32_t first = crc(text.ref(), 9, split, 0);
    EXPECT_EQ(crc(text.ref() + Addr(split), 9 - split, 9 - split, int32_t(first)), 0xCBF43926u) << split;
  }
  // A count of 10 exceeds the nine-byte block.
  h.pushRecord(TSafePointer{9, text.ref()}).push(10).push(0);
  EXPECT_THROW(h.call("GetCRC32"), ERangeError);
}

TEST_F(EncodingExports, Md5DigestVectors) {
  ASSERT_TRUE(runtime::cryptoAvailable());
  struct Case {
    std::string text;
    const char* digest;
  };
  const Case cases[] = {  // the test suite of the MD5 definition
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  NativeHarness& fresh = h;
  for (const Case& c : cases) {
    StringVar text(c.text);
    kx::test::MachineVar<std::array<uint8_t, 16>> slot;
    fresh.pushRecord(TSafePointer{int32_t(c.text.size()), text.ref()}).push(kWhole).pushAddr(slot.address());
    fresh.call("GetMD5");
    auto d = slot.get();
    std::string bytes(d.begin(), d.end());
    // Both sides are compared as hex so that a mismatch prints readable digests.
    EXPECT_EQ(runtime::hexEncode(bytes), runtime::hexEncode(unhex(c.digest))) << c.text;
  }
  // Nothing to hash gives 16 zero bytes, also over an old result.
  StringVar text("abc");
  kx::test::MachineVar<std::array<uint8_t, 16>> slot;
  slot.set(std::array<uint8_t, 16>{1, 2, 3});
  fresh.pushRecord(TSafePointer{3, text.ref()}).push(0).pushAddr(slot.address());
  fresh.call("GetMD5");
  // A count of 0 overwrites the earlier {1, 2, 3} with sixteen zeros.
  EXPECT_EQ(slot.get(), (std::array<uint8_t, 16>{}));
  fresh.pushRecord(TSafePointer{3, text.ref()}).push(4).pushAddr(slot.address());
  // A count of 4 exceeds the three-byte block.
  EXPECT_THROW(fresh.call("GetMD5"), ERangeError);
}

// RC4 itself, against published keystream vectors.
TEST(Rc4, KnownVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  };
  const Case cases[] = {
      {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
      {"Wiki", "pedia", "1021BF0420"},
      {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
  };
  for (const Case& c : cases) {
    std::string data = c.plain;
    // rc4Apply changes the buffer in place; the result is compared as upper-case hex.
    runtime::rc4Apply(c.key, reinterpret_cast<uint8_t*>(data.data()), data.size());
    EXPECT_EQ(runtime::hexEncode(data), c.cipher);
  }
}

TEST_F(EncodingExports, EncryptionRoundTrips) {
  // Called with nothing pushed; availability is then checked directly as well.
  h.call("IsCryptoAPI");  // no arguments
  ASSERT_TRUE(runtime::cryptoAvailable());
  const std::string texts[] = {"x", "Hello, world", std::string("\0\x01\xff binary\r\n", 12), std::string(5000, 'z'),
                               "\xC3\xA9t\xC3\xA9"};
  const std::string passwords[] = {"", "secret", "\xC3\xA9", std::string(300, 'p')};
  // Every text with one password, every password with one text (each
  // key derivation costs 100000 rounds).
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const auto& text : texts) pairs.emplace_back(text, "secret");
  for (const auto& password : passwords) pairs.emplace_back("x", password);
  for (const auto& [text, password] : pairs) {
    std::string cipher = stringOf("EncryptText", text, password);
    ASSERT_FALSE(cipher.empty());
    // The cipher text uses only the Base64 alphabet.
    EXPECT_EQ(cipher.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(stringOf("DecryptText", cipher, password), text);
    // A password with one extra character gives empty text rather than wrong bytes.
    EXPECT_EQ(stringOf("DecryptText", cipher, password + "x"), "") << "a wrong password is detected";
  }
  // The empty password is the default one; salt and nonce are fresh each time.
  std::string a = stringOf("EncryptText", "text", ""), b = stringOf("EncryptText", "text", "");
  // Two encryptions of the same text with the same password differ.
  EXPECT_NE(a, b);
  // The empty password and the default one are interchangeable in both directions.
  EXPECT_EQ(stringOf("DecryptText", a, runtime::defaultCryptPassword()), "text");
  EXPECT_EQ(stringOf("DecryptText", stringOf("EncryptText", "text", runtime::defaultCryptPassword()), ""), "text");
  // Empty texts stay empty.
  EXPECT_EQ(stringOf("EncryptText", "", "pw"), "");
  EXPECT_EQ(stringOf("DecryptText", "", "pw"), "");
}

// Any changed byte after the format's header is detected.  (A changed
// header makes the text an older RC4 text, which carries no check.)
TEST_F(EncodingExports, DefaultPasswordComesFromTheSettings) {
  // Without a setting the historical password applies; with one, the setting.
  // A private settings folder: tests in other processes share the pinned one.
  char folder[] = "/tmp/kx-settings-XXXXXX";
  // mkdtemp replaces the X's in folder itself with a unique name and creates that directory.
  ASSERT_NE(mkdtemp(folder), nullptr);
  setenv("XDG_CONFIG_HOME", folder, 1);
  const std::string builtIn = runtime::defaultCryptPassword();
  EXPECT_EQ(builtIn, "Qv7-tRm2Lw9xKp4Zs8");
  auto& store = settings::SettingsStore::forRoot(settings::RootKey::CurrentUser);
  // While this value exists it replaces the built-in password for later calls, including the
  // encryption below.
  store.writeString("Software\\Kestrix\\Security", "DefaultCryptPassword", "site secret");
  EXPECT_EQ(runtime::defaultCryptPassword(), "site secret");
  std::string cipher = stringOf("EncryptText", "text", "");
  EXPECT_EQ(stringOf("DecryptText", cipher, "site secret"), "text");
  // A text made with the empty password is then no longer opened by the built-in password.
  EXPECT_EQ(stringOf("DecryptText", cipher, builtIn), "");
  store.deleteValue("Software\\Kestrix\\Security", "DefaultCryptPassword");
  // Deleting the value brings the built-in password back.
  EXPECT_EQ(runtime::defaultCryptPassword(), builtIn);
  std::filesystem::remove_all(folder);
}

TEST_F(EncodingExports, TamperedTextsDecryptToNothing) {
  const std::string cipher = runtime::encryptText("attack at dawn", "pw");
  const std::string raw = runtime::base64Decode(cipher);
  const size_t last = raw.size() - 1;  // header 4, salt 16, nonce 12, text 14, tag 16
  // 4 and 19 are the first and last salt bytes, 20 and 31 those of the nonce, 32 and 45 those of
  // the text, 46 and last (61) those of the tag, so each field is changed at both edges.
  for (size_t at : {size_t(4), size_t(19), size_t(20), size_t(31), size_t(32), size_t(45), size_t(46), last}) {
    std::string changed = raw;
    changed[at] ^= 0x01;
    EXPECT_EQ(runtime::decryptText(runtime::base64Encode(changed), "pw"), "") << "byte " << at;
  }
  // A text one byte short also decrypts to nothing.
  EXPECT_EQ(runtime::decryptText(runtime::base64Encode(raw.substr(0, raw.size() - 1)), "pw"), "");
}

// Texts of the older RC4 format stay readable.  The key is the first five
// bytes of the password's SHA-1 and eleven zero bytes.
TEST_F(EncodingExports, LegacyTextsDecrypt) {
  // SHA-1("abc") = a9993e36 4706816a ...
  const std::string key = unhex("A9993E3647") + std::string(11, '\0');
  struct Case {
    std::string text, password;
  };
  const Case cases[] = {{"Attack at dawn", "abc"}, {"x", "abc"}, {std::string(1000, '\x7f'), "abc"}};
  for (const Case& c : cases) {
    std::string cipher = c.text;
    runtime::rc4Apply(key, reinterpret_cast<uint8_t*>(cipher.data()), cipher.size());
    std::string legacy = runtime::base64Encode(cipher);
    // legacyEncryptText must equal RC4 under that key followed by Base64.
    EXPECT_EQ(runtime::legacyEncryptText(c.text, c.password), legacy);
    EXPECT_EQ(stringOf("DecryptText", legacy, c.password), c.text);
    // Only inequality is tested: the older format has no check, so a wrong password yields some
    // other text instead of an empty one.
    EXPECT_NE(stringOf("DecryptText", legacy, "abd"), c.text);
  }
  // With the empty password the default one is used, as before.
  std::string legacy = runtime::legacyEncryptText("hello", runtime::defaultCryptPassword());
  EXPECT_EQ(stringOf("DecryptText", legacy, ""), "hello");
}

// Mail goes to the program named by KX_MAIL_PROGRAM; a script stands in for
// the desktop's mail program and records its arguments.
class Mail : public EncodingExports {
 protected:
  // The folder is named by process id; an old log is removed so that recorded() cannot pick up an
  // earlier run.
  void SetUp() override {
    EncodingExports::SetUp();
    dir_ = ::testing::TempDir() + "kx_mail_" + std::to_string(::getpid());
    ::mkdir(dir_.c_str(), 0700);
    log_ = dir_ + "/args";
    std::remove(log_.c_str());
  }
  // Unsetting the variable keeps later tests in the process from starting the stub script.
  void TearDown() override { ::unsetenv("KX_MAIL_PROGRAM"); }

  // The script writes every argument followed by a NUL byte into a .tmp file and then renames it
  // onto the log, so a reader sees either no log or a complete one; it exits with exitCode.
  std::string program(int exitCode) {
    std::string path = dir_ + "/mail" + std::to_string(exitCode);
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << log_ << ".tmp'\nmv '"
                        << log_ << ".tmp' '" << log_ << "'\nexit " << exitCode << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
  }
  // The recorded arguments, once the program has run.
  std::vector<std::string> recorded() {
    // Polls up to 500 times at 10 ms, about five seconds, and gives an empty list when no log
    // appears.
    for (int i = 0; i < 500; ++i) {
      std::ifstream in(log_);
      if (in) {
        std::stringstream ss;
        ss << in.rdbuf();
        std::vector<std::string> args;
        std::string all = ss.str();
        // Splits at each NUL; every argument ends with one, so no piece is left over at the end.
        for (size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
          args.push_back(all.substr(at, end - at));
        return args;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
  }
  // Pushes recipient, subject, body and attachment by address in that order; true when the export
  // returns nonzero.
  bool send(const char* fn, std::string_view to, std::string_view subject, std::string_view body,
            std::string_view attachment) {
    StringVar a(to), s(subject), b(body), f(attachment);
    h.pushAddr(a.ref()).pushAddr(s.ref()).pushAddr(b.ref()).pushAddr(f.ref());
    return h.call(fn).cell != 0;
  }

  std::string dir_, log_;
};

TEST_F(Mail, EveryFieldIsOneArgument) {
  ::setenv("KX_MAIL_PROGRAM", program(0).c_str(), 1);
  for (const char* fn : {"SendMailUsingMAPI", "SendMailUsingOutlookObjectModel"}) {
    SCOPED_TRACE(fn);
    std::remove(log_.c_str());
    // The recipient holds '?', '=' and CR LF, the subject a shell expansion and CR LF, the body a
    // newline and the attachment a space.
    EXPECT_TRUE(send(fn, "-x@example.org?cc=evil@example.org\r\n", "Hi;\r\n $(rm -rf ~)", "line 1\nline 2",
                     "/tmp/a file.txt"));
    // Each field arrives as a single argument with no shell expansion; CR LF is removed from
    // subject and recipient, and '?' and '=' in the recipient are percent-encoded in the mailto
    // address, which comes last.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"--utf8", "--subject", "Hi; $(rm -rf ~)", "--body",
                                                    "line 1\nline 2", "--attach", "/tmp/a file.txt",
                                                    "mailto:-x@example.org%3Fcc%3Devil@example.org"}));
    std::remove(log_.c_str());
    EXPECT_TRUE(send(fn, "a@example.org", "", "", ""));
    // An empty subject, body or attachment leaves its option out entirely.
    EXPECT_EQ(recorded(), (std::vector<std::string>{"--utf8", "mailto:a@example.org"}));
  }
}

TEST_F(Mail, NoMailProgram) {
  ::setenv("KX_MAIL_PROGRAM", (dir_ + "/missing").c_str(), 1);
  // A mail program path that does not exist makes both exports return false.
  EXPECT_FALSE(send("SendMailUsingMAPI", "a@example.org", "s", "b", ""));
  EXPECT_FALSE(send("SendMailUsingOutlookObjectModel", "a@example.org", "s", "b", ""));
  // A program that finds no mail client ends at once with a failure.
  ::setenv("KX_MAIL_PROGRAM", program(3).c_str(), 1);
  EXPECT_FALSE(send("SendMailUsingOutlookObjectModel", "a@example.org", "s", "b", ""));
}

}  // namespace
