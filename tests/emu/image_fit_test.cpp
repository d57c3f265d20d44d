// Images the emulator cannot run faithfully are refused before power-on,
// with the cause; the board is told from the image; the stack is watched at
// run time against the stack the image says it reserves; images without
// this firmware's functions run with the figures that need them off; and
// bad command lines end at once with status 2, whatever the file or value.
// The images are small test programs (one with its first words changed),
// and the real images of both boards when the build names them.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "emu/cortex_m.hpp"
#include "emu/elf_image.hpp"
#include "emu/flight_chip.hpp"
#include "emu/image_fit.hpp"
#include "emu/transmitter_chip.hpp"
#include "tests/support/subprocess.hpp"

namespace {

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The program header of the loadable segment that starts at `address`.
Elf32_Phdr* segment_at(std::vector<std::uint8_t>& file, std::uint32_t address) {
  Elf32_Ehdr header{};
  std::memcpy(&header, file.data(), sizeof header);
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    auto* ph = reinterpret_cast<Elf32_Phdr*>(file.data() + header.e_phoff + i * header.e_phentsize);
    if (ph->p_type == PT_LOAD && ph->p_paddr == address && ph->p_filesz != 0) return ph;
  }
  return nullptr;
}

// Vector word `index` of the image in `file` (the segment at the start of flash).
void set_vector(std::vector<std::uint8_t>& file, int index, std::uint32_t value) {
  const Elf32_Phdr* flash = segment_at(file, 0x0800'0000);
  ASSERT_NE(flash, nullptr);
  std::memcpy(file.data() + flash->p_offset + 4 * index, &value, 4);
}

std::uint32_t vector(const std::vector<std::uint8_t>& file, int index) {
  auto copy = file;
  const Elf32_Phdr* flash = segment_at(copy, 0x0800'0000);
  std::uint32_t value = 0;
  std::memcpy(&value, copy.data() + flash->p_offset + 4 * index, 4);
  return value;
}

const emu::BoardLayout& talvik() { return *emu::board_layout("talvik"); }

std::string program(const std::string& name) { return std::string(RC_EMU_PROGRAMS) + "/" + name; }

TEST(ImageFit, RefusesWhatTheCoreCouldNotStartFromAndSaysWhy) {
  const auto program = file_bytes(std::string(RC_EMU_PROGRAMS) + "/core_m3.elf");
  ASSERT_FALSE(program.empty());
  std::string error;
  const auto good = emu::ElfImage::parse(program, &error);
  ASSERT_TRUE(good) << error;
  EXPECT_EQ(emu::image_problem(*good, talvik()), "");
  const std::uint32_t reset = vector(program, 1);

  using Change = std::function<void(std::vector<std::uint8_t>&)>;
  const std::vector<std::pair<Change, std::string>> cases{
      // Erased flash: the emulator used to hang painting a stack up to the top of memory.
      {[](auto& f) { set_vector(f, 0, 0xFFFF'FFFF); },
       "the initial stack pointer 0xFFFFFFFF lies outside SRAM (0x20000000..0x20005000)"},
      {[](auto& f) { set_vector(f, 0, 0xFFFF'FFFC); }, "the initial stack pointer 0xFFFFFFFC lies outside SRAM"},
      {[](auto& f) { set_vector(f, 0, 0x2000'5004); }, "the initial stack pointer 0x20005004 lies outside SRAM"},
      {[](auto& f) { set_vector(f, 0, 0x2000'0000); }, "the initial stack pointer 0x20000000 lies outside SRAM"},
      {[reset](auto& f) { set_vector(f, 1, reset & ~1u); },
       "has no Thumb bit: the core would fault on its first instruction"},
      {[](auto& f) { set_vector(f, 1, 0x0010'0001); },
       "the reset vector 0x00100001 points outside the image's code in flash"},
      {[](auto& f) { set_vector(f, 1, 0x0801'FFF1); },
       "the reset vector 0x0801FFF1 points outside the image's code in flash"},
      {[](auto& f) { segment_at(f, 0x0800'0000)->p_paddr = 0x2000'1000; },
       "no loadable segment at the start of flash (0x08000000), where the core reads its initial stack pointer and "
       "reset vector"},
      {[](auto& f) { segment_at(f, 0x0800'0000)->p_paddr = 0x6000'0000; },
       "a loadable segment at 0x60000000 (" /* bytes */},
      {[](auto& f) { segment_at(f, 0x0800'0000)->p_paddr = 0xFFFF'FF00; }, "a loadable segment at 0xFFFFFF00"},
  };
  for (const auto& [change, message] : cases) {
    auto file = program;
    change(file);
    const auto image = emu::ElfImage::parse(file, &error);
    ASSERT_TRUE(image) << error;
    const std::string problem = emu::image_problem(*image, talvik());
    EXPECT_NE(problem.find(message), std::string::npos) << "expected: " << message << "\ngot: " << problem;
  }
}

// Header tables that point into the file over and over are refused before
// anything is copied: a file of the 64 MB the emulator reads could otherwise
// ask for terabytes (found by fuzzing the reader).
TEST(ImageFit, RefusesHeaderTablesThatRepeatTheFile) {
  const auto program = file_bytes(std::string(RC_EMU_PROGRAMS) + "/core_m3.elf");
  ASSERT_FALSE(program.empty());
  const auto header = [](std::vector<std::uint8_t>& f) { return reinterpret_cast<Elf32_Ehdr*>(f.data()); };
  const auto section = [&](std::vector<std::uint8_t>& f, unsigned i) {
    return reinterpret_cast<Elf32_Shdr*>(f.data() + header(f)->e_shoff + i * sizeof(Elf32_Shdr));
  };
  using Change = std::function<void(std::vector<std::uint8_t>&)>;
  const std::vector<std::pair<Change, std::string>> cases{
      {[&](auto& f) { header(f)->e_phentsize = 0, header(f)->e_phnum = 0xFFFF; },
       "program header entries are not 32 bytes"},
      {[&](auto& f) { header(f)->e_shentsize = 0, header(f)->e_shnum = 0xFFFF; },
       "section header entries are not 40 bytes"},
      {[&](auto& f) {  // every program header one segment of the whole file
         Elf32_Phdr flash = *segment_at(f, 0x0800'0000);
         flash.p_offset = 0;
         flash.p_filesz = static_cast<Elf32_Word>(f.size());
         for (unsigned i = 0; i < header(f)->e_phnum; ++i)
           std::memcpy(f.data() + header(f)->e_phoff + i * sizeof flash, &flash, sizeof flash);
       },
       "load segments overlap in the file"},
      {[&](auto& f) {
         for (unsigned i = 0; i < header(f)->e_shnum; ++i) section(f, i)->sh_type = SHT_SYMTAB;
       },
       "more than one symbol table"},
  };
  auto unchanged = program;
  ASSERT_GE(header(unchanged)->e_phnum, 2);
  for (const auto& [change, message] : cases) {
    auto file = program;
    change(file);
    std::string error;
    EXPECT_FALSE(emu::ElfImage::parse(file, &error));
    EXPECT_EQ(error, message);
  }
}

TEST(ImageFit, TheBoardTablesAreTheChipsMemoryMaps) {
  emu::TransmitterChip transmitter;
  emu::FlightChip flight;
  const std::vector<std::pair<const emu::CoreConfig*, const emu::BoardLayout*>> pairs{
      {&transmitter.core().config(), emu::board_layout("talvik")},
      {&flight.core().config(), emu::board_layout("skelmar")},
  };
  for (const auto& [config, layout] : pairs) {
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(config->flash_base, layout->flash_base) << layout->name;
    EXPECT_EQ(config->flash_size, layout->flash_size) << layout->name;
    EXPECT_EQ(config->sram_base, layout->sram_base) << layout->name;
    EXPECT_EQ(config->sram_size, layout->sram_size) << layout->name;
    EXPECT_EQ(16u + static_cast<std::uint32_t>(config->irq_lines), layout->vector_words) << layout->name;
  }
  EXPECT_EQ(emu::board_layout("other"), nullptr);
}

TEST(ImageFit, TheRealImagesTellTheirBoards) {
  if (std::string(RC_TALVIK_ELF).empty() || std::string(RC_SKELMAR_ELF).empty()) {
    GTEST_SKIP() << "the images are not built (configure with RC_TALVIK_ELF and RC_SKELMAR_ELF)";
  }
  std::string error;
  const auto transmitter = emu::ElfImage::load(RC_TALVIK_ELF, &error);
  ASSERT_TRUE(transmitter) << error;
  const auto flight = emu::ElfImage::load(RC_SKELMAR_ELF, &error);
  ASSERT_TRUE(flight) << error;

  const auto talvik_guess = emu::board_of(*transmitter);
  ASSERT_TRUE(talvik_guess);
  EXPECT_STREQ(talvik_guess->board->name, "talvik");
  EXPECT_EQ(talvik_guess->reason, "its vector table has 59 entries");
  const auto skelmar_guess = emu::board_of(*flight);
  ASSERT_TRUE(skelmar_guess);
  EXPECT_STREQ(skelmar_guess->board->name, "skelmar");

  EXPECT_EQ(emu::image_problem(*transmitter, talvik()), "");
  EXPECT_EQ(emu::image_problem(*flight, *emu::board_layout("skelmar")), "");
  EXPECT_EQ(emu::image_problem(*flight, talvik()),
            "its vector table has 102 entries, more than the 59 of the STM32F103xB");
}

TEST(Stack, AnImageWithItsStackAtTheTopOfMemoryPowersOnAndReportsAtOnce) {
  // What an erased vector word would have done to the painting and the
  // high-water scan, had the image checks let it through.
  auto file = file_bytes(std::string(RC_EMU_PROGRAMS) + "/core_m3.elf");
  set_vector(file, 0, 0xFFFF'FFFC);
  std::string error;
  const auto image = emu::ElfImage::parse(file, &error);
  ASSERT_TRUE(image) << error;
  emu::TransmitterChip chip;
  ASSERT_TRUE(chip.load(*image, &error)) << error;
  chip.power_on();
  EXPECT_EQ(chip.stack_top(), 0xFFFF'FFFCu);
  EXPECT_EQ(chip.core().read_word(0x2000'4FFC), emu::kStackPaint) << "painted up to the end of SRAM";
  EXPECT_LE(chip.stack_high_water(), 0xFFFF'FFFCu - 0x2000'0000u);
}

TEST(Stack, TheWatchCatchesTheStackPointerBelowTheReservedStack) {
  std::string error;
  const auto image = emu::ElfImage::load(std::string(RC_EMU_PROGRAMS) + "/core_m3.elf", &error);
  ASSERT_TRUE(image) << error;
  const auto scenario = image->address_of("scenario");
  ASSERT_TRUE(scenario);
  emu::CortexM core(emu::CoreConfig{});
  core.set_core_hz(8'000'000);
  const auto run_with_watch = [&](std::uint32_t bottom) {
    core.clear_sram();
    ASSERT_TRUE(core.load(*image, &error)) << error;
    core.reset();
    core.watch_stack(bottom);
    core.write_word(*scenario, 1);  // SysTick interrupts: each entry pushes a frame
    core.run(sim::kPicosPerMilli);
  };
  run_with_watch(0x2000'0000);
  EXPECT_FALSE(core.stack_overflow()) << "SRAM's bottom is never reached";
  const std::uint32_t top = core.read_word(0x0800'0000);

  run_with_watch(top - 16);  // a reserve smaller than one exception frame
  const auto& overflow = core.stack_overflow();
  ASSERT_TRUE(overflow);
  EXPECT_LT(overflow->sp, top - 16);
  EXPECT_GE(overflow->sp, top - 256);
  EXPECT_GE(overflow->pc, 0x0800'0000u);
  EXPECT_LT(overflow->pc, 0x0802'0000u);
  EXPECT_GT(overflow->at, 0u);

  core.reset();
  EXPECT_FALSE(core.stack_overflow()) << "a reset starts a new watch";
}

// The size the stack is measured against comes from the image: its .stack
// section, a minimum-size symbol of a vendor-style linker script, or none.
TEST(Stack, TheReservedSizeComesFromTheImage) {
  struct Case {
    std::string elf;
    std::optional<std::uint32_t> bytes;
    std::string source;
  };
  const std::vector<Case> cases{
      {"blink_f103.elf", 2048, "its .stack section"},
      {"blink_f103_minimum.elf", 0x600, "its symbol _Min_Stack_Size"},
      {"core_m3.elf", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto image = emu::ElfImage::load(program(c.elf), &error);
    ASSERT_TRUE(image) << error;
    emu::TransmitterChip chip;
    ASSERT_TRUE(chip.load(*image, &error)) << error;
    chip.power_on();
    const auto& reserve = chip.stack_reserve();
    ASSERT_EQ(reserve.has_value(), c.bytes.has_value()) << c.elf;
    if (!reserve) continue;
    EXPECT_EQ(reserve->bytes, *c.bytes) << c.elf;
    EXPECT_EQ(reserve->source, c.source) << c.elf;
  }
  // A .stack section that does not end at the initial stack pointer sizes
  // some other region: it is not taken for the stack.
  auto file = file_bytes(program("blink_f103.elf"));
  set_vector(file, 0, 0x2000'4000);
  std::string error;
  const auto moved = emu::ElfImage::parse(file, &error);
  ASSERT_TRUE(moved) << error;
  EXPECT_FALSE(emu::reserved_stack(*moved, 0x2000'4000));
}

TEST(Stack, WordsAtTheTopOfTheAddressSpaceAreOutsideEveryMemory) {
  // Flash is also seen at 0 (the boot alias): a 32-bit `address + 4` wrapped
  // there and read before the start of flash.
  emu::CortexM core(emu::CoreConfig{});
  for (const std::uint32_t address : {0xFFFF'FFFCu, 0xFFFF'FFFEu, 0xFFFF'FFFFu}) {
    EXPECT_EQ(core.read_word(address), 0u) << std::hex << address;
    core.write_word(address, 1);
  }
}

// The emulator program with bad images and bad values: status 2 and one
// message naming the cause, at once (timeout(1) turns a hang into 124).
// Each (arguments, message): the emulator exits 2 and says the message.
void expect_refused(const std::vector<std::pair<std::string, std::string>>& cases) {
  for (const auto& [args, message] : cases) {
    const auto result = test_support::run_command("timeout 20 " + std::string(RC_EMULATOR) + " -q " + args);
    EXPECT_EQ(result.status, 2) << args << "\n" << result.output;
    EXPECT_NE(result.output.find(message), std::string::npos) << args << "\n" << result.output;
  }
}

TEST(Emulator, RefusesBadImagesAndValuesWithTheCause) {
  if (std::string(RC_TALVIK_ELF).empty() || std::string(RC_SKELMAR_ELF).empty()) {
    GTEST_SKIP() << "the images are not built (configure with RC_TALVIK_ELF and RC_SKELMAR_ELF)";
  }
  test_support::ScratchFolder scratch("emulator_bad");
  ASSERT_TRUE(scratch.made());
  const std::string dir = scratch.path().string();
  const std::string talvik_elf = RC_TALVIK_ELF;
  const std::string skelmar_elf = RC_SKELMAR_ELF;
  const auto transmitter = file_bytes(talvik_elf);
  const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return dir + "/" + name;
  };
  auto erased = transmitter;
  set_vector(erased, 0, 0xFFFF'FFFF);
  auto arm_state = transmitter;
  set_vector(arm_state, 1, vector(transmitter, 1) & ~1u);
  auto no_flash = transmitter;
  segment_at(no_flash, 0x0800'0000)->p_type = PT_NULL;
  const std::vector<std::uint8_t> truncated(transmitter.begin(), transmitter.begin() + 60);
  ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);

  const std::vector<std::pair<std::string, std::string>> cases{
      {write("erased.elf", erased),
       "cannot run on the talvik board: the initial stack pointer 0xFFFFFFFF lies outside SRAM"},
      {write("arm.elf", arm_state), "has no Thumb bit"},
      {write("no_flash.elf", no_flash), "no loadable segment at the start of flash"},
      {write("truncated.elf", truncated), "truncated"},
      {write("text.elf", {'h', 'i', '\n'}), "not an ELF file"},
      {"--board skelmar " + talvik_elf,
       "is for the talvik board (STM32F103xB: its vector table has 59 entries), not skelmar"},
      {"--board talvik " + skelmar_elf,
       "is for the skelmar board (STM32F411xE: its vector table has 102 entries), not talvik"},
      {"/dev/zero", "cannot read /dev/zero: it is a character device, not a regular file"},
      {dir + "/fifo", "it is a FIFO, not a regular file"},
      {dir + "/missing.elf", "No such file or directory"},
      {"-t nan " + talvik_elf, "--duration: 'nan' is not a finite number"},
      {"-t 1e400 " + talvik_elf, "--duration: '1e400' is out of range"},
      {"-n -1 " + talvik_elf, "--passes: '-1' is not a number"},
      {"-n 5 -t 3 " + talvik_elf, "--passes excludes --duration"},
      {"--scale 2 " + talvik_elf, "--scale requires --png"},
      {"--png " + dir + "/no/panel.png " + talvik_elf, "cannot write " + dir + "/no/panel.png"},
      {"--stick nan%,0 " + talvik_elf, "'nan' is not a finite number"},
      {"--stick 1,1 " + skelmar_elf, "those options are for --board talvik"},
      {"-n 3 " + skelmar_elf, "--passes counts the transmitter firmware's main-loop passes"},
  };
  expect_refused(cases);
}

// Any image that fits the part runs: programs of their own, without the
// firmware's functions, run for a time with the figures that hook those
// functions off, one line each saying why; the stack is measured against
// what the image reserves (the program goes 1208 bytes deep, past the
// firmware's 1024).
TEST(Emulator, RunsImagesWithoutTheFirmwaresFunctionsWithThoseFiguresOff) {
  test_support::ScratchFolder scratch("emulator_any_image");
  ASSERT_TRUE(scratch.made());
  const std::string json = (scratch.path() / "summary.json").string();
  const std::string f103 = program("blink_f103.elf");
  const std::string no_marker = "the image has no function Gimbrel_GetValue";
  struct Case {
    std::string args;
    std::vector<std::string> shown;
    std::vector<std::string> not_shown;
  };
  const std::vector<Case> cases{
      {"-t 30 --summary-json " + json + " " + f103,
       {"passes          off: " + no_marker + " (a pass starts with its channel-9 conversion)\n",
        "simulated time  30.000 ms\n",
        "pass profile    off: the image has no functions Gimbrel_GetValue, ABS_OLED_ShowNum and ABS_OLED_Refresh\n",
        "stick motion    off: " + no_marker, "firmware        PC 0x", "outcome         running",
        "of the 2048-byte stack left, as its .stack section sizes it)"},
       {"per pass", "1024-byte"}},
      {f103, {"simulated time  100.000 ms (the default run length for an image without passes; -t sets it)"}, {}},
      {"-t 5 --stick 25%,-60% " + f103, {"passes          off:"}, {"stick motion"}},
      {"-t 5 " + program("blink_f103_minimum.elf"),
       {"of the painted 20472 below 0x20005000 (",
        "of the 1536-byte stack left, as its symbol _Min_Stack_Size sizes it)"},
       {}},
      {"-t 5 " + program("core_m3.elf"),
       {"(the image names no stack size: the painted bytes run from the end of its data to its initial SP)"},
       {}},
      {"-t 20 " + program("blink_f411.elf"),
       {"set-up          off: the image has no function MX_GPIO_Init\n", "SysTick         reload 15999",
        "of the 2048-byte stack left"},
       {"passes", "pass profile"}},
  };
  for (const auto& c : cases) {
    const auto result =
        test_support::run_command("timeout 60 " + std::string(RC_EMULATOR) + " -q --no-panel " + c.args);
    EXPECT_EQ(result.status, 0) << c.args << "\n" << result.output;
    for (const auto& text : c.shown)
      EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
    for (const auto& text : c.not_shown)
      EXPECT_EQ(result.output.find(text), std::string::npos) << text << "\n" << result.output;
  }
  const auto summary = test_support::read_file(json);
  for (const std::string field : {R"("passes_counted": false)", R"("stack_reserved_bytes": 2048)",
                                  R"("pass profile": "the image has no functions)", R"("state": "running")"}) {
    EXPECT_NE(summary.find(field), std::string::npos) << field << "\n" << summary;
  }
}

// What only the transmitter firmware's passes give is refused at once for
// an image without them: a count of passes, a scenario, a stick script
// keyed by pass; and --passes for the flight board, which has no passes.
TEST(Emulator, RefusesPassCountsForImagesWithoutPasses) {
  test_support::ScratchFolder scratch("emulator_no_passes");
  ASSERT_TRUE(scratch.made());
  const std::string dir = scratch.path().string();
  std::ofstream(dir + "/by_pass.txt") << "pass 0 0 0\npass 5 100% 100%\n";
  std::ofstream(dir + "/run.scenario") << "run passes 5\nexpect pass 5 state running\n";
  const std::string f103 = program("blink_f103.elf");
  const std::string f411 = program("blink_f411.elf");
  const std::vector<std::pair<std::string, std::string>> cases{
      {"-n 5 " + f103,
       "--passes needs the pass marker, and the image has no function Gimbrel_GetValue, whose channel-9 conversion "
       "starts each pass: run it for a time with -t"},
      {"--scenario " + dir + "/run.scenario " + f103,
       "run.scenario: a scenario counts main-loop passes, and the image has no function Gimbrel_GetValue"},
      {"-t 5 --script " + dir + "/by_pass.txt " + f103,
       "by_pass.txt moves the stick pass by pass, and the image has no function Gimbrel_GetValue"},
      {"-n 5 " + f411, "--passes counts the transmitter firmware's main-loop passes: run the flight board for a time"},
      {"-n 5 --board skelmar " + f411, "--passes counts the transmitter firmware's main-loop passes"},
  };
  expect_refused(cases);
}

// The debugger works on such an image too: gdb stops in its SysTick handler,
// reads its variables, and the run ends at its time with the summary.
TEST(Emulator, DebugsAnImageWithoutPasses) {
  if (test_support::run_command("command -v gdb-multiarch").status != 0) GTEST_SKIP() << "gdb-multiarch is missing";
  test_support::ScratchFolder scratch("emulator_any_image_gdb");
  ASSERT_TRUE(scratch.made());
  // The emulator in the background says its port on stderr; gdb then
  // connects in batch mode, and the emulator's output follows gdb's.
  const std::string script = (scratch.path() / "session.sh").string();
  std::ofstream(script) << R"(emulator="$1"; elf="$2"; log="$3"
timeout 60 "$emulator" -q --no-panel --gdb 0 -t 20 "$elf" > "$log" 2>&1 &
for i in $(seq 100); do
  port=$(grep -o '127.0.0.1:[0-9]*' "$log" | cut -d: -f2)
  [ -n "$port" ] && break
  sleep 0.1
done
timeout 60 gdb-multiarch -nx -batch -ex "target remote 127.0.0.1:$port" -ex 'break tick' -ex continue \
  -ex continue -ex 'print ticks' -ex 'monitor cycles' -ex delete -ex continue "$elf"
wait
cat "$log"
)";
  const auto result = test_support::run_command("sh " + script + " " + RC_EMULATOR + " " + program("blink_f103.elf") +
                                                " " + (scratch.path() / "emulator.log").string());
  EXPECT_NE(result.output.find("Breakpoint 1, tick ()"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("$1 = 1"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("passes          off: the image has no function Gimbrel_GetValue"), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("the run ended at 20.000000 ms of simulated time"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("outcome         running"), std::string::npos) << result.output;
}

TEST(Emulator, RunsTheFlightImageWithoutBeingToldItsBoard) {
  if (std::string(RC_SKELMAR_ELF).empty()) GTEST_SKIP() << "the flight-board image is not built (RC_SKELMAR_ELF)";
  const auto result = test_support::run_command(std::string(RC_EMULATOR) + " -q -t 5 " + RC_SKELMAR_ELF);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_NE(result.output.find("SystemCoreClock"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("stack overflow"), std::string::npos) << result.output;
}

}  // namespace
