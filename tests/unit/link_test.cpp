// Link: the three name forms, the order of the checks and the messages;
// calls of native module functions through libffi.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include <unistd.h>

#include "classes/classes.h"
#include "native_harness.h"
#include "runtime/exports.h"
#include "vm/module_call.h"

using namespace kx;
using kx::test::MachineVar;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// A script class and a descendant; only the descendant is published, which lets the tests tell
// lookup by class name apart from lookup through ancestors.
class CLinkBase : public classes::CObject {
  KX_SCRIPT_CLASS(CLinkBase, CObject)
};
class CLinkLeaf : public CLinkBase {
  KX_SCRIPT_CLASS(CLinkLeaf, CLinkBase)
};
// Each routine returns its own constant.
int32_t basePing(classes::CObject&) { return 1; }
int32_t leafToString(classes::CObject&) { return 2; }
int32_t blank() { return 3; }

void setUpLibrary() {
  static std::once_flag once;
  // call_once keeps several tests from registering the classes and exports twice in one process.
  std::call_once(once, [] {
    classes::registerClasses();
    classes::describeClass<CLinkBase>().method<&basePing>("Ping");       // not registered itself
    classes::publishClass<CLinkLeaf>().method<&leafToString>("ToString");  // hides CObject's
    // The trailing blank is part of the exported name: the name table expects "TestDir " to bind
    // and "TestDir" to fail.
    runtime::exportFunction<&blank>("TestDir ");
  });
}

// Links a machine holding the given names; returns the message of the
// failure or "" when every name was bound.
std::string link(TKXVM& vm, std::initializer_list<std::string_view> names) {
  setUpLibrary();
  // Clear first, so each call links only the names given here, in this order, as externals 0, 1, 2
  // and so on.
  vm.Clear();
  for (auto n : names) vm.AddExternal(n);
  try {
    vm.Link();
    return "";
  } catch (const EKXVMError& e) {
    // Every link failure is expected to carry address 0.
    EXPECT_EQ(e.Address, 0);
    return e.message();
  }
}

// The entry point bound to external i; 0 means it was not bound.
uint32_t entryOf(TKXVM& vm, int32_t i) { return vm.externals()[i].EntryPoint; }

// Builds the module form "module path\nfunction" for the test module, to which callers add their
// own "\nsignature".
std::string module(std::string_view function) { return std::string(KX_TEST_MODULE) + "\n" + std::string(function); }

}  // namespace

// Plain export names match case-sensitively ("errname" fails) while class and method names do not.
// In the module form the first point of the function name becomes an underscore: "no.such.thing"
// is looked up as "no_such.thing". A line feed picks the module form even when the module name has
// points.
TEST(Link, NameFormsAndMessages) {
  TKXVM vm;
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"ErrName", ""},
      {"errname", "Undefined external function \"errname\""},
      {"TestDir ", ""},
      {"TestDir", "Undefined external function \"TestDir\""},
      {"CObject.ClassName", ""},
      {"cobject.classname", ""},
      {"CLinkLeaf.Ping", ""},  // published by an unregistered ancestor
      {"CLinkBase.Ping", "Undefined external class \"CLinkBase\""},
      {"CNoSuch.Add", "Undefined external class \"CNoSuch\""},
      {"CObject.NoSuch", "Undefined method \"NoSuch\" in class \"CObject\""},
      {"CObject." + std::string(256, 'x'), "Undefined method \"" + std::string(256, 'x') + "\" in class \"CObject\""},
      {"CObject.", "Undefined method \"\" in class \"CObject\""},
      {"no-such-module.so\nfoo", "Cannot load module \"no-such-module.so\""},
      {"user32.dll\nMessageBeep", "Cannot load module \"user32.dll\""},
      {"libc.so.6\nclock.gettime", ""},  // the first point becomes an underscore
      {"libc.so.6\nno.such.thing", "Undefined external function \"no_such.thing\""},
      {"libm.so.6\nMessageBeep", "Undefined external function \"MessageBeep\""},
      {"a.b.c\nfoo", "Cannot load module \"a.b.c\""},  // a line feed wins over points
  };
  // SCOPED_TRACE tags any failure with the name under test; every name that binds must get a
  // nonzero entry.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(link(vm, {c.name}), c.error);
    if (c.error.empty()) {
      EXPECT_NE(entryOf(vm, 0), 0u);
    }
  }
}

TEST(Link, ClassMethodsBindThroughTheRegistryAndAncestors) {
  TKXVM vm;
  ASSERT_EQ(link(vm, {"CObject.ClassName", "cobject.CLASSNAME", "CLinkLeaf.ClassName", "CLinkLeaf.Ping",
                      "CLinkLeaf.ToString", "CObject.ToString"}),
            "");
  // Case variants and the inherited ClassName all share the root's entry; Ping on the leaf binds
  // to basePing, found through the unregistered ancestor.
  EXPECT_EQ(entryOf(vm, 0), entryOf(vm, 1));
  EXPECT_EQ(entryOf(vm, 0), entryOf(vm, 2));  // inherited
  EXPECT_EQ(entryOf(vm, 3), (runtime::entryPointOf<&basePing, true>()));
  EXPECT_NE(entryOf(vm, 4), entryOf(vm, 5));  // the descendant's method hides the root's
}

TEST(Link, StopsAtTheFirstFailureAndRelinksFromScratch) {
  TKXVM vm;
  // Linking stops at "Missing": the earlier name is bound, and neither the failing name nor the
  // one after it gets an entry.
  EXPECT_EQ(link(vm, {"ErrName", "Missing", "ErrAddr"}), "Undefined external function \"Missing\"");
  EXPECT_NE(entryOf(vm, 0), 0u);
  EXPECT_EQ(entryOf(vm, 1), 0u);
  EXPECT_EQ(entryOf(vm, 2), 0u);

  // A second link begins by forgetting every earlier binding.
  vm.externals()[2].EntryPoint = 99;
  // The old name is released before it is replaced.
  str::release(vm.externals()[0].Name);
  vm.externals()[0].Name = str::make("Gone");
  EXPECT_THROW(vm.Link(), EKXVMError);
  EXPECT_EQ(entryOf(vm, 2), 0u);

  EXPECT_EQ(link(vm, {}), "");  // no externals: nothing to bind
}

// Equal module, function and signature share one entry, and a different function gets its own. The
// entry stays the same across Clear and a new link.
TEST(Link, ModuleFunctionsAreBoundOncePerSignature) {
  TKXVM vm;
  ASSERT_EQ(link(vm, {"libm.so.6\nfloor\nxff", "libm.so.6\nfloor\nxff", "libm.so.6\nceil\nxff"}), "");
  EXPECT_EQ(entryOf(vm, 0), entryOf(vm, 1));
  EXPECT_NE(entryOf(vm, 0), entryOf(vm, 2));
  uint32_t again = entryOf(vm, 0);
  ASSERT_EQ(link(vm, {"libm.so.6\nfloor\nxff"}), "");
  EXPECT_EQ(entryOf(vm, 0), again);
}

TEST(Link, ModuleFunctionsCanBeRefusedForTheProcess) {
  TKXVM vm;
  ASSERT_EQ(link(vm, {"libc.so.6\nabs\n1"}), "");  // loaded and bound before the switch
  // A process-wide switch that is turned back on at the end so later tests can load modules. While
  // it is off, the plain and class names before the module name still bind, and even a library
  // loaded earlier is refused.
  setModuleFunctionsAllowed(false);
  EXPECT_EQ(link(vm, {"ErrName", "CObject.ClassName", "libc.so.6\nabs\n1"}), "Cannot load module \"libc.so.6\"");
  EXPECT_NE(entryOf(vm, 1), 0u);  // the libraries stay
  EXPECT_EQ(entryOf(vm, 2), 0u);
  EXPECT_EQ(link(vm, {"no-such-module.so\nfoo"}), "Cannot load module \"no-such-module.so\"");
  setModuleFunctionsAllowed(true);
  EXPECT_EQ(link(vm, {"libc.so.6\nabs\n1"}), "");
}

TEST(ModuleCall, LibraryFunctionsWithAndWithoutSignatureLetters) {
  NativeHarness h;
  TKXVM& vm = h.vm();
  ASSERT_EQ(link(vm, {"libm.so.6\npow\nxfff", "libc.so.6\nabs\n1", "libc.so.6\ngetpid", "libc.so.6\nstrlen\nxis",
                      "libc.so.6\ntoupper\nxcc"}),
            "");
  // Arguments are pushed in call order; the outcome carries the call kind and either a real or a
  // cell result.
  h.pushReal(2).pushReal(10);
  kx::test::CallOutcome r = h.call(entryOf(vm, 0));
  EXPECT_EQ(r.kind, CallKind::FFunc);
  EXPECT_EQ(r.real, 1024.0);

  h.push(-17);
  EXPECT_EQ(h.call(entryOf(vm, 1)).cell, 17);
  EXPECT_EQ(h.call(entryOf(vm, 2)).cell, int32_t(getpid()));

  StringVar s("seven!!");
  h.pushAddr(s.ref());
  EXPECT_EQ(h.call(entryOf(vm, 3)).cell, 7);
  // A nil string address reaches strlen as empty text, so the length is 0.
  h.pushAddr(0);  // nil is the empty text
  EXPECT_EQ(h.call(entryOf(vm, 3)).cell, 0);

  h.push('a');
  EXPECT_EQ(h.call(entryOf(vm, 4)).cell, 'A');
}

TEST(ModuleCall, PointersStringsAndVarsCrossAsHostPointers) {
  NativeHarness h;
  TKXVM& vm = h.vm();
  ASSERT_EQ(link(vm, {module("kx_add3\n3"), module("kx_scale\nxffi"), module("kx_sum\nxiaii"), module("kx_bump\nxvai"),
                      module("kx_greet\nxss"), module("kx_find\nxppi"), module("kx_outside\nxp"),
                      module("kx_is_null\nxbp"), module("kx_wide\nxni"), module("Kx.Eval\nxii")}),
            "");
  h.push(1).push(2).push(3);
  EXPECT_EQ(h.call(entryOf(vm, 0)).cell, 123);

  h.pushReal(1.5).push(4);
  EXPECT_EQ(h.call(entryOf(vm, 1)).real, 6.0);

  MachineVar<std::array<int32_t, 4>> ints({1, 2, 3, 4});
  // With 3 pushed the sum is 10, which is 1+2+3+4, so the pushed value acts as the last index. A
  // bound far past the four elements is rejected before the module runs.
  h.pushOpenArray(ints.address(), 3);
  EXPECT_EQ(h.call(entryOf(vm, 2)).cell, 10);
  h.pushOpenArray(ints.address(), 400000);  // beyond the block
  EXPECT_THROW(h.call(entryOf(vm, 2)), EAccessViolation);

  MachineVar<int32_t> counter(41);
  h.pushAddr(counter.address());
  EXPECT_EQ(h.call(entryOf(vm, 3)).kind, CallKind::Proc);
  EXPECT_EQ(counter.get(), 42);
  h.pushAddr(12);  // a forged address never reaches the module
  EXPECT_THROW(h.call(entryOf(vm, 3)), EAccessViolation);

  StringVar name("kx"), out("old");
  h.pushAddr(name.ref()).pushAddr(out.address());
  EXPECT_EQ(h.call(entryOf(vm, 4)).kind, CallKind::ResultSlot);
  EXPECT_EQ(out.view(), "hello, kx");

  // A pointer result inside the address space comes back as its address.
  StringVar text("abcdef");
  h.pushAddr(text.ref()).push('d');
  // 'd' is at offset 3 in "abcdef", so the returned pointer maps back to the string's address plus
  // 3.
  EXPECT_EQ(uint32_t(h.call(entryOf(vm, 5)).cell), text.ref() + 3);
  h.pushAddr(text.ref()).push('z');
  EXPECT_EQ(h.call(entryOf(vm, 5)).cell, 0);
  EXPECT_THROW(h.call(entryOf(vm, 6)), EAccessViolation);  // host memory has no address

  h.pushAddr(0);
  EXPECT_EQ(h.call(entryOf(vm, 7)).cell, -1);
  h.push(0x1FF);
  EXPECT_EQ(h.call(entryOf(vm, 8)).cell, 0xFF);  // a Byte result is zero-extended
  h.push(5);
  // "Kx.Eval" is looked up with its point turned into an underscore, as in the name-form rules.
  EXPECT_EQ(h.call(entryOf(vm, 9)).cell, -5);
}

TEST(ModuleCall, UnsupportedSignaturesFailAtLinkTime) {
  TKXVM vm;
  for (std::string sig : {"xvr", "xr", "xvi10", "xq", "", "yv"}) {
    SCOPED_TRACE(sig);
    std::string name = module("kx_bump\n" + sig);
    // The empty case needs the trailing line feed so that a third, empty signature part exists.
    if (sig.empty()) name += "\n";
    EXPECT_EQ(link(vm, {name}), "Unsupported parameter or result type of external function \"kx_bump\"");
  }
}

// Adding the same routine under the same name twice leaves one entry, and a second name shares
// that entry. Binding a different routine to a taken name throws and leaves the old entry in
// place.
TEST(Exports, ARoutineMayBeListedUnderSeveralNamesButANameHasOneEntry) {
  setUpLibrary();
  runtime::exportFunction<&blank>("TestTwice");
  runtime::exportFunction<&blank>("TestTwice");  // listed twice: one entry
  runtime::exportFunction<&blank>("TestOther");
  EXPECT_EQ(findExport("TestTwice"), findExport("TestOther"));
  EXPECT_THROW(runtime::exportFunction<&basePing>("TestTwice"), std::logic_error);
  EXPECT_EQ(findExport("TestTwice"), runtime::entryPointOf<&blank>());

  // What a check of the declarations reads: every name with its cells and kind.
  bool found = false;
  // exportedNames() pairs each name with its entry; nativeEntry() gives the cells the call takes
  // and its kind.
  for (const auto& [name, entry] : exportedNames())
    if (name == "VarCast") {
      found = true;
      EXPECT_EQ(nativeEntry(entry).cells, 3);
      EXPECT_EQ(nativeEntry(entry).kind, CallKind::Proc);
    }
  EXPECT_TRUE(found);
}
