// The object model: class registry, CObject methods, handles, lifetime,
// LiveObjects, ownership and events.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "classes/classes.h"
#include "native_harness.h"
#include "vm/run_hooks.h"

using namespace kx;
using namespace kx::classes;
using kx::test::NativeHarness;
using kx::test::StringVar;

namespace {

// Labels of destroyed CTracked objects, in destruction order; the tests compare against it to
// check teardown order, and the mutex guards it because the thread test destroys objects from two
// threads at once.
std::vector<std::string> g_destroyed;
std::mutex g_destroyedMutex;

// A CObject subclass that logs its label when destroyed; the label "reenter" makes the destructor
// call FreeAllObjects from inside a teardown, and "event" makes it fire its handler and store
// whether a result came back.
class CTracked : public CObject {
  KX_SCRIPT_CLASS(CTracked, CObject)
 public:
  // The Str overload is the one published as the script constructor; the std::string overload
  // serves tests that create objects directly with new.
  explicit CTracked(Str label) : label_(label.view()) {}
  explicit CTracked(std::string label) : label_(std::move(label)) {}
  // Appends the argument to the label, so the label "tracked" with "!" gives "tracked!".
  std::string ToString(std::string_view arg) override { return label_ + std::string(arg); }
  // Backs the published assign; a null source clears the label instead of copying.
  void assignFrom(CTracked* source) { label_ = source ? source->label_ : ""; }

 protected:
  // The destructor is protected, so code outside the class hierarchy cannot delete a CTracked
  // directly; the tests free objects through freeObject, FreeAllObjects or the script methods.
  ~CTracked() override {
    {
      std::lock_guard lock(g_destroyedMutex);
      g_destroyed.push_back(label_);
    }
    if (label_ == "reenter") FreeAllObjects();
    // Runs while FreeAllObjects is tearing down; TeardownIsReentrantAndFiresNoEvents expects
    // fireEvent to return no value here, so eventResult becomes false.
    if (label_ == "event") eventResult = fireEvent(handler, this, 1).has_value();
  }

 public:
  std::string label_;
  int32_t handler = 0;
  static inline bool eventResult = true;
};

class CFailing : public CObject {
  KX_SCRIPT_CLASS(CFailing, CObject)
 public:
  // Always throws, so every __Create of CFailing fails; the tests use this to check that a failed
  // construction leaves no live object.
  explicit CFailing(int32_t) { throw EConvertError("cannot build"); }
};

// A free function bound as the method "Label"; the object arrives as a reference to the receiving
// CTracked.
String label(CTracked& self) { return String(self.label_); }

// Runs once per process because registering the same class a second time throws std::logic_error,
// as RegistryIsCaseInsensitiveAndOrdered checks.
void setUpLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    registerClasses();
    // Gives CTracked a __Create that takes a Str, an _Assign and a Label method; CFailing gets
    // only its throwing constructor.
    publishClass<CTracked>().constructor<Str>().assign().method<&label>("Label");
    publishClass<CFailing>().constructor<int32_t>();
  });
}

struct ObjectModel : ::testing::Test {
  void SetUp() override {
    setUpLibrary();
    // Objects left over from an earlier test are freed before the log is cleared, so their
    // destructions never show up in this test's g_destroyed.
    FreeAllObjects();
    g_destroyed.clear();
  }
  void TearDown() override { FreeAllObjects(); }

  // Returns 0 when the class is unknown; the method name is looked up on that class's ClassInfo.
  uint32_t method(std::string_view cls, std::string_view name) {
    const ClassInfo* info = findClass(cls);
    return info ? info->findMethod(name) : 0;
  }
  // __Create of CTracked with a label; the object slot holds garbage.
  uint32_t create(NativeHarness& h, std::string_view text) {
    StringVar s(text);
    // The label goes first and the object slot last, as the harness expects; 0x5EED is a garbage
    // value that the constructor must ignore, and the returned cell is the new handle.
    h.pushAddr(s.ref()).push(0x5EED);
    return uint32_t(h.call(method("CTracked", "__Create")).cell);
  }
  // Pushes the optional argument, then the address of the result string slot, then the object
  // last; the method writes its string result into out, which is read back afterwards.
  std::string callString(NativeHarness& h, uint32_t object, std::string_view name, std::optional<std::string_view> arg = {}) {
    StringVar out, a(arg.value_or(""));
    if (arg) h.pushAddr(a.ref());
    h.pushAddr(out.address()).push(int32_t(object));
    h.call(method("CTracked", name));
    return std::string(out.view());
  }
  // For methods with an integer or boolean result; a boolean comes back as -1 or 0 because the
  // harness maps any nonzero BFUNC result to -1.
  int32_t callInt(NativeHarness& h, uint32_t object, std::string_view name, std::optional<std::string_view> arg = {}) {
    StringVar a(arg.value_or(""));
    if (arg) h.pushAddr(a.ref());
    h.push(int32_t(object));
    return h.call(method("CTracked", name)).cell;
  }
};

}  // namespace

// Class and method lookup ignores case, CObject is registered first, a class can be registered
// only once, and _Assign exists only on classes that publish assign.
TEST_F(ObjectModel, RegistryIsCaseInsensitiveAndOrdered) {
  EXPECT_EQ(findClass("cobject"), &CObject::staticClass());
  EXPECT_EQ(findClass("CTRACKED"), &CTracked::staticClass());
  EXPECT_EQ(findClass("CDataSet"), nullptr);
  EXPECT_EQ(registeredClasses().front()->name(), "CObject");
  EXPECT_THROW(registerClass(CTracked::staticClass()), std::logic_error);
  for (const char* m : {"ClassName", "ClassNameIs", "InheritsFrom", "ToString", "__AddRef", "__Release", "__Free", "__Create"})
    EXPECT_NE(CObject::staticClass().findMethod(m), 0u) << m;
  EXPECT_EQ(CObject::staticClass().findMethod("_Assign"), 0u);
  EXPECT_NE(CTracked::staticClass().findMethod("_assign"), 0u);
}

TEST_F(ObjectModel, CObjectMethods) {
  NativeHarness h;
  uint32_t obj = create(h, "tracked");
  ASSERT_NE(obj, 0u);
  EXPECT_EQ(callString(h, obj, "ClassName"), "CTracked");
  EXPECT_EQ(callString(h, obj, "ToString", "!"), "tracked!");
  EXPECT_EQ(callString(h, obj, "Label"), "tracked");
  struct Case {
    const char* method;
    const char* arg;
    int32_t result;
  } cases[] = {
      {"ClassNameIs", "ctracked", -1}, {"ClassNameIs", "CObject", 0}, {"ClassNameIs", "", 0},
      {"InheritsFrom", "CObject", -1}, {"InheritsFrom", "ctracked", -1}, {"InheritsFrom", "CFailing", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(callInt(h, obj, c.method, c.arg), c.result) << c.method << " " << c.arg;
  // An unknown class name in InheritsFrom raises EClassNotFound instead of returning 0.
  try {
    callInt(h, obj, "InheritsFrom", "CDataSet");
    ADD_FAILURE() << "no error";
  } catch (const EClassNotFound& e) {
    EXPECT_STREQ(e.className(), "EClassNotFound");
    EXPECT_EQ(e.message(), "Class CDataSet not found");
  }
}

// __Free, __Release and __AddRef on a freed handle or on 0 do nothing, while any other method call
// on a freed, zero or forged handle raises EAccessViolation.
TEST_F(ObjectModel, FreedAndForgedReferencesAreAccessViolations) {
  NativeHarness h;
  uint32_t obj = create(h, "a");
  callInt(h, obj, "__Free");
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"a"});
  callInt(h, obj, "__Free");  // a second free does nothing
  callInt(h, 0, "__Free");
  callInt(h, 0, "__Release");
  callInt(h, obj, "__Release");
  callInt(h, obj, "__AddRef");
  EXPECT_EQ(g_destroyed.size(), 1u);
  for (uint32_t bad : {obj, 0u, 0x00012345u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(callString(h, bad, "ClassName"), EAccessViolation);
  }
  // An object of another class than the method expects is refused too.
  CObject* plain = new CObject;
  // Label is bound to CTracked, so a plain CObject handle is refused, while ClassName, which
  // CObject has, accepts the same handle.
  EXPECT_THROW(callString(h, plain->handle(), "Label"), EAccessViolation);
  EXPECT_EQ(callString(h, plain->handle(), "ClassName"), "CObject");
}

// A new object starts with a count of 1; after __AddRef it takes two __Release calls before the
// destructor runs and the handle stops resolving.
TEST_F(ObjectModel, ReleaseFreesWhenTheCountDropsToZero) {
  NativeHarness h;
  uint32_t obj = create(h, "counted");
  callInt(h, obj, "__AddRef");
  EXPECT_EQ(findObject(obj)->RefCount, 2);
  callInt(h, obj, "__Release");
  EXPECT_TRUE(g_destroyed.empty());
  callInt(h, obj, "__Release");
  EXPECT_EQ(g_destroyed, std::vector<std::string>{"counted"});
  EXPECT_EQ(findObject(obj), nullptr);
}

TEST_F(ObjectModel, FailedConstructionLeavesNoObject) {
  NativeHarness h;
  size_t before = liveObjectCount();
  // The constructor argument 1 goes first, then 0 in the object slot.
  h.push(1).push(0);
  EXPECT_THROW(h.call(method("CFailing", "__Create")), EConvertError);
  EXPECT_EQ(liveObjectCount(), before);
}

TEST_F(ObjectModel, AssignCopiesFromAnObjectOfTheSameClass) {
  NativeHarness h;
  uint32_t a = create(h, "source"), b = create(h, "target");
  // The source is pushed as the argument and the target last as the object slot, so _Assign copies
  // a's label into b.
  h.push(int32_t(a)).push(int32_t(b));
  h.call(method("CTracked", "_Assign"));
  EXPECT_EQ(callString(h, b, "Label"), "source");
}

// Without owners the objects die newest first; an owner frees its owned objects right after
// itself, and they are not freed again when teardown reaches them, giving the order z, b, c, x, a
// after y.
TEST_F(ObjectModel, FreeAllObjectsGoesNewestFirstAndFreesOwnedObjectsOnce) {
  auto* a = new CTracked("a");
  auto* x = new CTracked("x");
  auto* y = new CTracked("y");
  auto* c = new CTracked("c");
  x->setOwner(c);
  y->setOwner(c);
  auto* b = new CTracked("b");
  auto* z = new CTracked("z");
  z->setOwner(b);
  std::vector<uint32_t> order{a->handle(), x->handle(), y->handle(), c->handle(), b->handle(), z->handle()};
  EXPECT_EQ(liveObjects(), order);

  // Freeing y before the teardown takes it off c's owned list, so freeing c later touches only x.
  freeObject(y);  // a freed child leaves its owner's list
  EXPECT_EQ(c->ownedObjects(), std::vector<CObject*>{x});

  FreeAllObjects();
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"y", "z", "b", "c", "x", "a"}));
  EXPECT_EQ(liveObjectCount(), 0u);
}

// The owner is destroyed first and then its owned objects, newest first; the unrelated object
// stays live.
TEST_F(ObjectModel, FreeingAnOwnerFreesWhatItOwns) {
  auto* child1 = new CTracked("child1");
  auto* child2 = new CTracked("child2");
  auto* owner = new CTracked("owner");
  child1->setOwner(owner);
  child2->setOwner(owner);
  auto* other = new CTracked("other");
  freeObject(owner);
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"owner", "child2", "child1"}));
  EXPECT_EQ(liveObjects(), std::vector<uint32_t>{other->handle()});
}

// The nested FreeAllObjects from "reenter" neither restarts nor doubles the teardown: each object
// still dies once, newest first; the "event" handler gets no result, and the tearing-down flag is
// cleared at the end.
TEST_F(ObjectModel, TeardownIsReentrantAndFiresNoEvents) {
  new CTracked("first");
  auto* e = new CTracked("event");
  e->handler = 1234;
  new CTracked("reenter");
  new CTracked("last");
  CTracked::eventResult = true;
  FreeAllObjects();
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"last", "reenter", "event", "first"}));
  EXPECT_FALSE(CTracked::eventResult);
  EXPECT_FALSE(objectsTearingDown());
}

// The test treats the low 20 bits of a handle as its slot; it requires that slot to be reused
// within 2000 allocations and every reuse to give a handle different from the old one.
TEST_F(ObjectModel, HandlesOfFreedObjectsStayInvalidWhenSlotsAreReused) {
  auto* first = new CTracked("first");
  uint32_t old = first->handle();
  freeObject(first);
  std::vector<uint32_t> seen;
  for (int i = 0; i < 2000; ++i) {
    auto* o = new CTracked("n");
    EXPECT_NE(o->handle(), old);
    EXPECT_NE(o->handle(), 0u);
    if ((o->handle() & 0xFFFFF) == (old & 0xFFFFF)) seen.push_back(o->handle());
    freeObject(o);
  }
  EXPECT_FALSE(seen.empty()) << "the slot was never reused";
  EXPECT_EQ(findObject(old), nullptr);
  EXPECT_THROW(objectFromHandle(old), EAccessViolation);
}

// Each iteration frees one object by handle and one by pointer, so both paths run concurrently; 2
// threads × 5000 iterations × 2 objects gives 20000 destructions.
TEST_F(ObjectModel, LiveObjectsIsSafeAcrossThreads) {
  size_t before = liveObjectCount();
  auto work = [] {
    for (int i = 0; i < 5000; ++i) {
      auto* o = new CTracked("t");
      auto* p = new CTracked("t");
      freeObject(o->handle());
      freeObject(p);
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(liveObjectCount(), before);
  EXPECT_EQ(g_destroyed.size(), 20000u);
}

// A handler of 0 fires nothing; a nonzero handler with no current machine returns 0, leaves the
// var arguments unchanged, and allocates no machine memory, since bytesInUse is the same before
// and after.
TEST_F(ObjectModel, EventsWithoutHandlerOrMachineRunNothing) {
  ASSERT_EQ(TKXVM::current(), nullptr);
  auto* sender = new CTracked("sender");
  bool flag = true;
  uint16_t key = 0xFFFF;
  char ch = char(0xE9);
  EXPECT_FALSE(fireEvent(0, sender, varArg(flag), varArg(key)).has_value());
  // Without a machine the call-back runs nothing and returns 0; var
  // arguments come back as they went in.
  size_t before = mem::bytesInUse();
  auto r = fireEvent(77, sender, 5, varArg(flag), varArg(key), varArg(ch), sender);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, 0);
  EXPECT_TRUE(flag);
  EXPECT_EQ(key, 0xFFFF);
  EXPECT_EQ(ch, char(0xE9));
  EXPECT_EQ(mem::bytesInUse(), before);
}

namespace {
// The NoObject parameter takes the object slot, so the function sees only x and returns it
// doubled.
int32_t answer(int32_t x, NoObject) { return x * 2; }
}  // namespace

TEST_F(ObjectModel, ServiceClassesIgnoreTheObjectSlot) {
  // Process-wide services are registered without being CObjects.
  static ClassInfo service("CTestService", nullptr);
  static std::once_flag once;
  std::call_once(once, [] {
    registerClass(service);
    ClassBuilder<void>(service).method<&answer>("Answer");
  });
  TKXVM vm;
  // The external name is written in a different case from the class and method, and Link still
  // resolves it to Answer.
  vm.AddExternal("ctestservice.ANSWER");
  vm.Link();
  NativeHarness h(vm);
  // 21 is the argument and 0xDEADBEEF fills the object slot, which the service ignores; 21 doubled
  // gives 42, and no object is created.
  h.push(21).push(int32_t(0xDEADBEEF));
  EXPECT_EQ(h.call(vm.externals()[0].EntryPoint).cell, 42);
  EXPECT_EQ(liveObjectCount(), 0u);
}

TEST_F(ObjectModel, TheEndOfTheOutermostRunFreesEveryObject) {
  new CTracked("one");
  new CTracked("two");
  // Ending the outermost run frees every live object, newest first.
  runOutermostRunEndHooks();
  EXPECT_EQ(g_destroyed, (std::vector<std::string>{"two", "one"}));
  EXPECT_EQ(liveObjectCount(), 0u);
}
