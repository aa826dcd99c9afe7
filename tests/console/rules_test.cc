// The console's rules that need no widgets, as tables.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "console/app/startup.h"
#include "console/servers/login_worker.h"
#include "console/servers/search_plan.h"
#include "console/views/address_path.h"
#include "console/views/command_flags.h"
#include "console/views/context_menus.h"
#include "console/views/list_rows.h"

namespace orvi::console {
namespace {

// Builds CommandFlags from letters. A letter not handled, such as the x in mupladx, sets nothing,
// so Flags("mupladx") has all six flags set.
CommandFlags Flags(const char* set) {
  // Letters: m map, u unmap, p port delete/properties, l login/properties, a add IP server,
  // d delete IP server.
  CommandFlags f;
  for (const char* c = set; *c != '\0'; ++c) {
    switch (*c) {
      case 'm': f.map = true; break;
      case 'u': f.unmap = true; break;
      case 'p': f.port_delete_properties = true; break;
      case 'l': f.server_login_properties = true; break;
      case 'a': f.add_ip_server = true; break;
      case 'd': f.delete_ip_server = true; break;
    }
  }
  return f;
}

TEST(CommandFlagsRules, TreeSelection) {
  // Map, unmap, port and login start set, so each row shows whether the selection keeps, clears or
  // adds each flag.
  const CommandFlags before = Flags("mupl");
  struct Row {
    const char* name;
    TreeItemKind kind;
    bool searching;
    bool mapped;
    const char* want;
  };
  // Port rows are decided by mapped alone, even during a search. The top root clears everything,
  // searching or not.
  const Row rows[] = {
      {"top root", TreeItemKind::kTopRoot, false, false, ""},
      {"AG Servers", TreeItemKind::kAgServers, false, false, ""},
      {"Virtual Ports", TreeItemKind::kVirtualPorts, false, false, ""},
      {"IP server", TreeItemKind::kIpServer, false, false, "lad"},
      {"IPX server", TreeItemKind::kIpxServer, false, false, "l"},
      {"mapped port", TreeItemKind::kPort, false, true, "pu"},
      {"unmapped port", TreeItemKind::kPort, false, false, "p"},
      {"port while searching", TreeItemKind::kPort, true, true, "pu"},
      {"IP Servers", TreeItemKind::kIpServersFolder, false, false, "a"},
      {"IPX Servers", TreeItemKind::kIpxServersFolder, false, false, ""},
      // While a search runs, servers and server folders leave the flags alone.
      {"IP server while searching", TreeItemKind::kIpServer, true, false, "mupl"},
      {"IPX server while searching", TreeItemKind::kIpxServer, true, false, "mupl"},
      {"IP Servers while searching", TreeItemKind::kIpServersFolder, true, false, "mupl"},
      {"IPX Servers while searching", TreeItemKind::kIpxServersFolder, true, false, "mupl"},
      {"top root while searching", TreeItemKind::kTopRoot, true, false, ""},
  };
  // For example, an IP server outside a search clears map, unmap and port and sets login, add and
  // delete, giving lad. While searching, it returns before unchanged, mupl.
  for (const Row& row : rows) {
    EXPECT_EQ(FlagsForTreeSelection(row.kind, row.searching, row.mapped, before), Flags(row.want))
        << row.name;
  }
}

TEST(CommandFlagsRules, ListRow) {
  // With every flag set, the rows that change nothing compare equal to the start.
  const CommandFlags before = Flags("mupladx");
  struct Row {
    const char* name;
    TreeItemKind selected;
    const char* text;
    const char* column1;
    const char* want;
  };
  // For port rows, a nonempty second column, Direct or an Auto-Discovery text, counts as mapped
  // and adds unmap to port. An empty second column gives port only.
  const Row rows[] = {
      {"folder row under the top root", TreeItemKind::kTopRoot, "AG Servers", "", ""},
      {"IP Servers row under AG Servers", TreeItemKind::kAgServers, "IP Servers", "", "a"},
      {"IPX Servers row under AG Servers", TreeItemKind::kAgServers, "IPX Servers", "", ""},
      {"server row of IP Servers", TreeItemKind::kIpServersFolder, "s1", "1.2.3.4", "adl"},
      {"server row of IPX Servers", TreeItemKind::kIpxServersFolder, "s1", "", "l"},
      {"line of an IP server", TreeItemKind::kIpServer, "echo", "echo", "m"},
      {"line of an IPX server", TreeItemKind::kIpxServer, "echo", "echo", "m"},
      {"mapped port among all", TreeItemKind::kVirtualPorts, "COM5", "Direct", "pu"},
      {"unmapped port among all", TreeItemKind::kVirtualPorts, "COM5", "", "p"},
      {"the one port", TreeItemKind::kPort, "COM5", "Auto-Discovery (QEN)", "pu"},
      // A row without text changes nothing below the folders.
      {"empty server row", TreeItemKind::kIpServersFolder, "", "", "mupladx"},
      {"empty line", TreeItemKind::kIpServer, "", "", "mupladx"},
      {"empty port row", TreeItemKind::kVirtualPorts, "", "", "mupladx"},
  };
  // A server row of IP Servers yields add, delete and login whatever was set before. The three
  // textless rows at the end keep all six flags.
  for (const Row& row : rows) {
    EXPECT_EQ(FlagsForListRow(row.selected, row.text, row.column1, before), Flags(row.want))
        << row.name;
  }
}

// Keeps only each entry's text, so menus compare as lists of strings.
std::vector<std::string> Texts(const std::vector<MenuEntry>& menu) {
  std::vector<std::string> t;
  for (const MenuEntry& e : menu) t.push_back(e.text);
  return t;
}

TEST(ContextMenus, TreeMenuPerItemKind) {
  using V = std::vector<std::string>;
  struct Row {
    const char* name;
    TreeItemKind kind;
    const char* text;
    bool ports_exist;
    V want;
  };
  // Server and port entries carry the item's text, as in &LogIn to s1 and &Delete COM5.... Virtual
  // Ports offers Delete All Ports only when ports_exist is true.
  const Row rows[] = {
      {"top root", TreeItemKind::kTopRoot, "ORVI for Windows 2000", true, {"Rebuild Server &List"}},
      {"AG Servers", TreeItemKind::kAgServers, "AG Servers", true, {"Rebuild Server &List"}},
      {"IP Servers", TreeItemKind::kIpServersFolder, "IP Servers", true,
       {"Rebuild Server &List", "&Add IP Server..."}},
      {"IPX Servers", TreeItemKind::kIpxServersFolder, "IPX Servers", true,
       {"Rebuild Server &List"}},
      {"IP server", TreeItemKind::kIpServer, "s1", true,
       {"Delete IP Server...", "&LogIn to s1...", "P&roperties"}},
      {"IPX server", TreeItemKind::kIpxServer, "s2", true, {"&LogIn to s2...", "P&roperties"}},
      {"port", TreeItemKind::kPort, "COM5", true, {"UnMap Port", "&Delete COM5...", "&Properties..."}},
      {"Virtual Ports with ports", TreeItemKind::kVirtualPorts, "Virtual Ports", true,
       {"&Add Port...", "&Delete All Ports..."}},
      {"Virtual Ports without ports", TreeItemKind::kVirtualPorts, "Virtual Ports", false,
       {"&Add Port..."}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Texts(TreeContextMenu(row.kind, row.text, row.ports_exist)), row.want) << row.name;
  }
  // Beyond their texts, the entries of an IP server's menu carry their commands in the same order;
  // ports_exist has no bearing here.
  const auto server = TreeContextMenu(TreeItemKind::kIpServer, "s1", false);
  EXPECT_EQ(server[0].command, Command::kDeleteIpServer);
  EXPECT_EQ(server[1].command, Command::kLogin);
  EXPECT_EQ(server[2].command, Command::kServerProperties);
}

TEST(ContextMenus, ListMenuPerContent) {
  using V = std::vector<std::string>;
  // List menus word their entries differently from tree menus, as in UnMapPort and Logon to s1.
  EXPECT_EQ(Texts(ListContextMenu(TreeItemKind::kVirtualPorts, "COM5")),
            (V{"UnMapPort", "Delete COM5", "&Properties..."}));
  EXPECT_EQ(Texts(ListContextMenu(TreeItemKind::kPort, "COM5")),
            (V{"UnMapPort", "Delete COM5", "&Properties..."}));
  EXPECT_EQ(Texts(ListContextMenu(TreeItemKind::kIpServersFolder, "s1")),
            (V{"Logon to s1", "Delete s1", "Properties"}));
  EXPECT_EQ(Texts(ListContextMenu(TreeItemKind::kIpxServersFolder, "s2")),
            (V{"Logon to s2", "Properties"}));
  // Folder rows and a port row without text give no menu at all.
  EXPECT_TRUE(ListContextMenu(TreeItemKind::kTopRoot, "AG Servers").empty());
  EXPECT_TRUE(ListContextMenu(TreeItemKind::kAgServers, "IP Servers").empty());
  EXPECT_TRUE(ListContextMenu(TreeItemKind::kVirtualPorts, "").empty());
  EXPECT_EQ(MapLineMenuTitle("echo"), "Map echo to Virtual Port");
}

TEST(AddressBar, PathOfAnItem) {
  // The host is upper-cased and led by two backslashes, and every segment, the last included, ends
  // in one. For example, box gives \\BOX\ORVI for Windows 2000\.
  EXPECT_EQ(AddressPath("box", {"ORVI for Windows 2000"}), "\\\\BOX\\ORVI for Windows 2000\\");
  EXPECT_EQ(AddressPath("lab-Pc", {"ORVI for Windows 2000", "AG Servers", "IP Servers", "s1"}),
            "\\\\LAB-PC\\ORVI for Windows 2000\\AG Servers\\IP Servers\\s1\\");
  // Only the host name is upper-cased.
  EXPECT_EQ(AddressPath("h", {"root", "agsim-dadi"}), "\\\\H\\root\\agsim-dadi\\");
}

LineRecord Line(const char* general, const char* specific, uint8_t state) {
  LineRecord r{};
  // strncpy pads a shorter name with zeros within the field and leaves no terminator when a name
  // fills it; r{} zeroes every other field.
  std::strncpy(r.general_line, general, sizeof r.general_line);
  std::strncpy(r.specific_line, specific, sizeof r.specific_line);
  r.state = state;
  return r;
}

TEST(LineListRows, ColumnsRowsAndStates) {
  // The three records have states 0, 1 and 0x80; of these, only state 0 shows FREE.
  const LineRecord lines[] = {Line("echo", "echo1", 0), Line("busy", "busy1", 1),
                              Line("x", "y", 0x80)};
  // The DADI type gives three columns: the specific line, the general line and the state.
  const ListFill dadi = LineListFill(lines, 3, "DADI", 1);
  ASSERT_EQ(dadi.columns.size(), 3u);
  EXPECT_EQ(dadi.columns[2].header, "Line State");
  EXPECT_EQ(dadi.rows[0].columns, (std::vector<std::string>{"echo1", "echo", "FREE"}));
  EXPECT_EQ(dadi.rows[0].image, ListImage::kFreeOrMapped);
  EXPECT_EQ(dadi.rows[1].columns, (std::vector<std::string>{"busy1", "busy", "BUSY"}));
  EXPECT_EQ(dadi.rows[1].image, ListImage::kBusyOrUnmapped);
  EXPECT_EQ(dadi.rows[2].columns[2], "BUSY");

  // Any type other than exactly DADI adds a fourth column, Authentication, 100 wide. With count 1,
  // only the first record becomes a row.
  const ListFill vori = LineListFill(lines, 1, "VORI", 1);
  ASSERT_EQ(vori.columns.size(), 4u);
  EXPECT_EQ(vori.columns[3].header, "Authentication");
  EXPECT_EQ(vori.columns[3].width, 100);
  // Only 1 as the last argument gives Enable; the rows below show that 0 and 2 both give Disable.
  EXPECT_EQ(vori.rows[0].columns[3], "Enable");
  EXPECT_EQ(LineListFill(lines, 1, "", 0).rows[0].columns[3], "Disable");
  EXPECT_EQ(LineListFill(lines, 1, "", 2).rows[0].columns[3], "Disable");
  // "DADI" exactly: anything else keeps the column.
  EXPECT_EQ(LineListFill(lines, 1, "dadi", 0).columns.size(), 4u);
}

TEST(LineListRows, NamesAreReadWithinTheirFieldsAndTheCountWithinTheTable) {
  LineRecord full{};
  std::memset(full.server_name, 'S', sizeof full.server_name);
  std::memset(full.general_line, 'G', sizeof full.general_line);    // 9 bytes, no terminator
  std::memset(full.specific_line, 'P', sizeof full.specific_line);  // 15 bytes, no terminator
  full.state = 0;
  const ListFill fill = LineListFill(std::span<const LineRecord>(&full, 1), 1, "DADI", 0);
  ASSERT_EQ(fill.rows.size(), 1u);
  // The specific line is read as at most 14 of its 15 bytes, and the general line as all 9 of its
  // bytes.
  EXPECT_EQ(fill.rows[0].columns[0], std::string(14, 'P'));
  EXPECT_EQ(fill.rows[0].columns[1], std::string(9, 'G'));

  std::vector<LineRecord> two = {Line("a", "a", 0), Line("b", "b", 0)};
  // The count is held to the records given: 99 with two records gives two rows. A count of 0 or -1
  // gives none, but the columns are still built.
  EXPECT_EQ(LineListFill(two, 99, "DADI", 0).rows.size(), 2u) << "count beyond the records";
  EXPECT_TRUE(LineListFill(two, 0, "DADI", 0).rows.empty());
  EXPECT_TRUE(LineListFill(two, -1, "DADI", 0).rows.empty());
  EXPECT_EQ(LineListFill(two, -1, "VORI", 0).columns.size(), 4u) << "columns stay";
}

TEST(PortListRows, MappingKinds) {
  common::MappingRecord line{};
  common::SetField(line.network, "IPX");
  common::SetField(line.protocol, "QEN");
  common::SetField(line.port_number, "599");
  line.map_kind = '1';
  common::SetField(line.server_name, "agsim-dadi");
  common::SetField(line.general_line, "echo");
  common::SetField(line.specific_line, "echo2");
  // Map kind '1' reads Auto-Discovery with the protocol in parentheses. The columns are port,
  // mapping, server, specific line, general line, network, protocol and port number.
  EXPECT_EQ(PortRow("COM5", &line).columns,
            (std::vector<std::string>{"COM5", "Auto-Discovery (QEN)", "agsim-dadi", "echo2",
                                      "echo", "IPX", "QEN", "599"}));
  EXPECT_EQ(PortRow("COM5", &line).image, ListImage::kFreeOrMapped);

  common::MappingRecord direct = line;
  common::SetField(direct.network, "IP");
  common::SetField(direct.protocol, "Raw");
  // Map kind '2' reads Direct, and both line columns show NA.
  direct.map_kind = '2';
  common::SetField(direct.server_name, "10.1.2.3");
  EXPECT_EQ(PortRow("COM6", &direct).columns,
            (std::vector<std::string>{"COM6", "Direct", "10.1.2.3", "NA", "NA", "IP", "Raw", "599"}));

  common::MappingRecord odd = line;
  common::SetField(odd.network, "TCP");
  // The network column is blank for any network other than IP, IPX or ANY.
  EXPECT_EQ(PortRow("COM7", &odd).columns[5], "") << "only IP, IPX or ANY are shown";

  // Without a mapping record, only the port name is filled and the row takes the busy-or-unmapped
  // image.
  EXPECT_EQ(PortRow("COM8", nullptr).columns,
            (std::vector<std::string>{"COM8", "", "", "", "", "", "", ""}));
  EXPECT_EQ(PortRow("COM8", nullptr).image, ListImage::kBusyOrUnmapped);
}

TEST(AddressTexts, DottedAndIpx) {
  uint32_t a = 0;
  std::memcpy(&a, "\x0a\x01\x02\x03", 4);
  EXPECT_EQ(DottedNetworkText(a), "10.1.2.3");
  EXPECT_EQ(DottedNetworkText(0), "0.0.0.0");
  const uint8_t network[4] = {0x00, 0x00, 0xda, 0xd1};
  const uint8_t node[6] = {0, 0, 0, 0, 0xab, 0x0d};
  // The IPX network prints as eight upper-case hex digits, then a space, a dot and a space. The
  // node follows as six colon-separated upper-case hex pairs.
  EXPECT_EQ(IpxAddressText(network, node), "0000DAD1 . 00:00:00:00:AB:0D");
}

TEST(SearchPlan, DiscoveryIsReadWithinItsSlots) {
  char names[kMaxServers][kServerNameSize] = {};
  char types[kMaxServers][kServerTypeSize] = {};
  // A name that fills its whole slot has no terminator, yet it must come back at exactly the slot
  // size.
  std::memset(names[0], 'n', kServerNameSize);  // fills its slot, no terminator
  std::memset(types[0], 't', kServerTypeSize);
  std::strcpy(names[1], "s2");
  std::strcpy(types[1], "VORI");
  auto servers = ReadDiscovered(names, types, 2);
  ASSERT_EQ(servers.size(), 2u);
  EXPECT_EQ(servers[0].name, std::string(kServerNameSize, 'n'));
  EXPECT_EQ(servers[0].type, std::string(kServerTypeSize, 't'));
  EXPECT_EQ(servers[1].name, "s2");
  EXPECT_EQ(servers[1].type, "VORI");
  // A negative count gives nothing, and a count above kMaxServers is held to it. With no type
  // table, every type comes back empty.
  EXPECT_TRUE(ReadDiscovered(names, types, -1).empty());
  EXPECT_EQ(ReadDiscovered(names, types, 40).size(), kMaxServers);
  EXPECT_EQ(ReadDiscovered(names, nullptr, 2)[1].type, "");
}

TEST(SearchPlan, ProtocolTextOfAServer) {
  // The name a appears twice among the discovered servers, first as DADI and then as VORI.
  const std::vector<DiscoveredServer> ip = {{"a", "DADI"}, {"b", "VORI"}, {"a", "VORI"}};
  const std::string configured = "VORI";
  struct Row {
    const char* name;
    const char* server;
    const std::string* configured;
    const char* want;
  };
  const Row rows[] = {
      {"discovered wins over configured", "a", &configured, "DADI"},
      {"first of a duplicated name", "a", nullptr, "DADI"},
      {"discovered only", "b", nullptr, "VORI"},
      {"configured only", "c", &configured, "VORI"},
      {"neither", "c", nullptr, ""},
      {"names compare exactly", "A", nullptr, ""},
  };
  // The first discovered server whose name matches exactly wins. Only when none matches does the
  // configured text apply, and with neither the result is empty.
  for (const Row& row : rows) {
    EXPECT_EQ(ServerProtocolText(row.server, ip, row.configured), row.want) << row.name;
  }
}

TEST(SearchPlan, DuplicateMessage) {
  // The message is compared in full, line breaks and tabs included.
  EXPECT_EQ(DuplicateServerMessage("s1"),
            "IP Server Name Query : Duplicate ServerName Entry for s1\nThere is configured Server "
            "that has conflicted with a AutoDiscovery Server\n\t\t\t(or)\nTwo Servers on the "
            "local net exist with the same name");
}

TEST(LoginWorkerCredentials, UnsetMarkerIsSentEmpty) {
  struct Row {
    const char* stored;
    const char* sent;
  };
  // In these rows, every stored value holding a question mark is sent as the empty string, whether
  // the mark fills it or appears once; demo goes out as stored.
  const Row rows[] = {{"????????", ""}, {"????????????????", ""}, {"de?mo", ""}, {"demo", "demo"},
                      {"", ""}};
  for (const Row& row : rows) EXPECT_EQ(CredentialToSend(row.stored), row.sent) << row.stored;
}

TEST(StartUp, ConfigurationModeOnlyForTheExactWord) {
  struct Row {
    const char* line;
    bool config;
  };
  // Only the exact upper-case word, alone, selects configuration mode; a change of case, a space
  // or a second word does not.
  const Row rows[] = {{"ORVI_CONFIG", true},  {"orvi_config", false}, {"ORVI_CONFIG ", false},
                      {"ORVI_CONFIG x", false}, {"", false},          {" ORVI_CONFIG", false}};
  for (const Row& row : rows) EXPECT_EQ(IsConfigMode(row.line), row.config) << row.line;
  char a0[] = "ORVI2000", a1[] = "ORVI_CONFIG", a2[] = "x";
  char* argv[] = {a0, a1, a2};
  // JoinArguments skips the program name and joins the remaining arguments up to argc with single
  // spaces, so argc 1 gives the empty string.
  EXPECT_EQ(JoinArguments(2, argv), "ORVI_CONFIG");
  EXPECT_EQ(JoinArguments(3, argv), "ORVI_CONFIG x");
  EXPECT_EQ(JoinArguments(1, argv), "");
}

TEST(StartUp, ArgumentsAskForHelpTheVersionTheModeOrAreUnknown) {
  struct Row {
    const char* name;
    std::vector<std::string> arguments;
    StartMode before_qt;  // nothing taken out yet
    StartMode after_qt;   // the same arguments once Qt has taken its own
    int unknown_at = 0;   // in argv
  };
  using M = StartMode;
  // Help and version are found anywhere among the arguments, and the first of them wins. An
  // unknown option is reported only once Qt has taken its own, at its argv index; in ports.txt -x
  // -y, -x sits at 2. A lone dash is not treated as an option.
  const Row rows[] = {
      {"no argument", {}, M::kWindow, M::kWindow},
      {"the configuration mode", {"ORVI_CONFIG"}, M::kConfigMode, M::kConfigMode},
      {"the word in lower case", {"orvi_config"}, M::kWindow, M::kWindow},
      {"the word followed by another", {"ORVI_CONFIG", "x"}, M::kWindow, M::kWindow},
      {"a file name", {"ports.txt"}, M::kWindow, M::kWindow},
      {"a lone dash", {"-"}, M::kWindow, M::kWindow},
      {"--help", {"--help"}, M::kHelp, M::kHelp},
      {"-h", {"-h"}, M::kHelp, M::kHelp},
      {"--version", {"--version"}, M::kVersion, M::kVersion},
      {"help after another option", {"--bogus", "--help"}, M::kHelp, M::kHelp},
      {"the first of help and version", {"--version", "-h"}, M::kVersion, M::kVersion},
      {"help beside the word", {"ORVI_CONFIG", "--help"}, M::kHelp, M::kHelp},
      {"an option that may be Qt's", {"--bogus"}, M::kWindow, M::kUnknownOption, 1},
      {"one after an argument", {"ports.txt", "-x", "-y"}, M::kWindow, M::kUnknownOption, 2},
      {"the configuration mode with another option", {"ORVI_CONFIG", "-x"}, M::kWindow,
       M::kUnknownOption, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> texts = {"ORVI2000"};
    texts.insert(texts.end(), row.arguments.begin(), row.arguments.end());
    std::vector<char*> argv;
    // texts is not resized after this point, so the pointers taken from data() stay valid for both
    // calls.
    for (std::string& t : texts) argv.push_back(t.data());
    const int argc = static_cast<int>(argv.size());
    // With false, Qt has not yet removed its options, so no dash option is called unknown.
    EXPECT_EQ(ReadStartArguments(argc, argv.data(), false), row.before_qt);
    int unknown_at = 0;
    EXPECT_EQ(ReadStartArguments(argc, argv.data(), true, &unknown_at), row.after_qt);
    EXPECT_EQ(unknown_at, row.unknown_at);
  }
}

TEST(StartUp, NoticeWhenTheStoreCannotBeWritten) {
  const std::string dir = ::testing::TempDir() + "/orvi-store-notice";
  std::filesystem::create_directories(dir);
  // An empty notice means the store can be written; missing directories on the way are created.
  EXPECT_EQ(StoreNotWritableNotice(dir + "/registry.db"), "");
  EXPECT_EQ(StoreNotWritableNotice(dir + "/new/deeper/registry.db"), "") << "created on demand";
  // Permissions are tested only when not running as root, since root is not held back by them.
  if (geteuid() != 0) {
    std::filesystem::permissions(dir, std::filesystem::perms::owner_read |
                                          std::filesystem::perms::owner_exec);
    EXPECT_EQ(StoreNotWritableNotice(dir + "/registry.db"),
              "The configuration store " + dir +
                  "/registry.db cannot be opened for writing.\nWhat it holds is shown, but "
                  "changes cannot be saved.");
    // Write access is restored first, or remove_all could not delete entries inside the directory.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  }
  // A store on a file system mounted read-only is refused whoever asks.
  EXPECT_NE(StoreNotWritableNotice("/proc/self/orvi/registry.db"), "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvi::console
