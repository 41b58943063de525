// The thread a window's database call runs on: it must not start with the window's
// thread's vector registers half in use, or every SSE instruction in fbclient pays for it.
#include "db/VectorState.h"
#include "ui/ActionWait.h"

#include <QTest>
#include <QWidget>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <cpuid.h>
#define TW_CAN_SEE_REGISTER_USE 1
#endif

namespace {

#ifdef TW_CAN_SEE_REGISTER_USE

/// The bit of XGETBV(1) ("in use") for the upper halves of the AVX registers.
constexpr unsigned kUpperHalvesInUse = 1u << 2;

/// Whether the processor says which register states are in use (XGETBV with ECX=1).
bool canSeeRegisterUse()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    return __builtin_cpu_supports("avx") && __get_cpuid_count(0xd, 1, &eax, &ebx, &ecx, &edx) &&
           (eax & (1u << 2)) != 0;
}

bool upperHalvesInUse()
{
    unsigned low = 0, high = 0;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1));
    return (low & kUpperHalvesInUse) != 0;
}

/// What a library on the window's thread may leave behind: a 256-bit register written,
/// no vzeroupper.
/// Not compiled for AVX, or the compiler would add the vzeroupper itself.
void useUpperHalves()
{
    asm volatile("vpcmpeqd %%ymm0, %%ymm0, %%ymm0" ::: "xmm0");
}

#endif

} // namespace

class TestActionWait : public QObject
{
    Q_OBJECT

private slots:
    void clearingMarksTheUpperHalvesUnused();
    void databaseThreadStartsWithTheUpperHalvesUnused();
};

void TestActionWait::clearingMarksTheUpperHalvesUnused()
{
#ifdef TW_CAN_SEE_REGISTER_USE
    if (!canSeeRegisterUse())
        QSKIP("this processor does not tell which registers are in use");
    useUpperHalves();
    QVERIFY(upperHalvesInUse());
    db::clearUpperVectorState();
    QVERIFY(!upperHalvesInUse());
#else
    QSKIP("register use is read on x86 with GCC or Clang only");
#endif
}

void TestActionWait::databaseThreadStartsWithTheUpperHalvesUnused()
{
#ifdef TW_CAN_SEE_REGISTER_USE
    if (!canSeeRegisterUse())
        QSKIP("this processor does not tell which registers are in use");
    QWidget window;
    ActionWait wait(&window, {});
    bool threadStartedInUse = true;
    useUpperHalves();
    if (!upperHalvesInUse())
        QSKIP("the system cleared the registers before the thread started");
    wait.run([&] { threadStartedInUse = upperHalvesInUse(); }, [](db::CancelMode) {});
    QVERIFY(!threadStartedInUse);
#else
    QSKIP("register use is read on x86 with GCC or Clang only");
#endif
}

QTEST_MAIN(TestActionWait)
#include "tst_actionwait.moc"
