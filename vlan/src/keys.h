// The configuration store keys (CSIDs) vlan reads and writes; "+ i" names the index a table of like
// values adds to its base key.
#pragma once

#include "cellrouter/keys.h"

namespace vlan {

// Each constant is a plain number and a table entry is base plus index, so nothing here checks a
// range: an index past its table silently addresses whichever key comes next. Several names below
// share one number on purpose or by arithmetic, and changing one of them alone would split readers
// from writers of the same stored value.
inline constexpr unsigned kMainWanType = CSID_MAIN_WAN_TYPE;
inline constexpr unsigned kLanAddr = CSID_LAN_IPADDR;
inline constexpr unsigned kLanMask = CSID_LAN_NETMASK;
inline constexpr unsigned kMainWanUplink = 0x10023;
inline constexpr unsigned kLocalWanEnable = CSID_LOCAL_WAN_ENABLE;
inline constexpr unsigned kWanBridgeNaming = 0x10084;
inline constexpr unsigned kLayout = CSID_WAN_ENABLE;
// The base sits one below the table so that the 1-based n can be added directly: n = 1 gives
// CSID_WAN_TYPE itself, the same key as kBridgedWanType with w = 0. With n = 0 it would address
// the key before the table.
inline constexpr unsigned kWanType = CSID_WAN_TYPE - 1;     // + n, n = 1..16
inline constexpr unsigned kBridgedWanType = CSID_WAN_TYPE;  // + w (the type of WAN w + 1)
inline constexpr unsigned kWanSelector = CSID_WAN_SLOT;     // + i, i = 0..15 (u8)
inline constexpr unsigned kVirtualWanFlag = 0x15020;
inline constexpr unsigned kGroup0RangeFirst = 0x30003;
inline constexpr unsigned kGroup0RangeLast = 0x30004;
inline constexpr unsigned kApCount = 0x190002;
inline constexpr unsigned kApEnabled = 0x190100;  // + k
inline constexpr unsigned kWdsMode = 0x195000;
inline constexpr unsigned kWdsPeer = 0x195800;          // + p, p = 0..3
inline constexpr unsigned kBridgedWanMark = CSID_VLAN_ENABLE;  // + j
// kGroupRangeLast starts 16 keys on, so g must stay within 0..15; g = 16 here would already be the
// first kGroupRangeLast key.
inline constexpr unsigned kGroupRangeFirst = 0x93002f;  // + g
inline constexpr unsigned kGroupRangeLast = 0x93003f;   // + g
inline constexpr unsigned kBridgeNameA = 0x9300bf;      // + g
inline constexpr unsigned kGroupAddr = 0x9300cf;        // + g
inline constexpr unsigned kGroupMask = 0x93011f;        // + g
inline constexpr unsigned kRecVid = 0x932001;           // + i
inline constexpr unsigned kRecLanVid = 0x932011;
// Directly follows kRecLanVid, so kPortVid + u is the same key as kRecLanVid + u + 1; u = 31 would
// reach kRecBridgeMode.
inline constexpr unsigned kPortVid = 0x932012;  // + u
inline constexpr unsigned kRecBridgeMode = 0x932031;
inline constexpr unsigned kRecUplink = 0x932051;
inline constexpr unsigned kRecGroup = 0x932061;
inline constexpr unsigned kRecDoubleTag = 0x9320c1;
inline constexpr unsigned kApLanVid = 0x932100;
inline constexpr unsigned kApWanVid = 0x932110;
inline constexpr unsigned kApGroup = 0x932130;  // + k
inline constexpr unsigned kApUplink = 0x932140;
inline constexpr unsigned kApMode = 0x932150;
inline constexpr unsigned kDenyWanMask = 0x932301;
// Same six keys as kGroupMasks; kDenyWanMask is the key just below them.
inline constexpr unsigned kRoutingGroupMask = 0x932302;  // .. 0x932307
inline constexpr unsigned kGroupMasks = 0x932302;        // .. 0x932307
inline constexpr unsigned kRuleLanMask = 0x932320;       // + r
// This is also kRuleLanMask + 1, the entry for r = 1; kDenyApMask relates to kRuleApMask in the
// same way.
inline constexpr unsigned kDenyLanMask = 0x932321;
inline constexpr unsigned kRuleApMask = 0x932340;  // + r
inline constexpr unsigned kDenyApMask = 0x932341;
inline constexpr unsigned kDenyAp5Mask = 0x932361;
inline constexpr unsigned kDenySwitch = 0x932380;
// The kTag bases from here to kTagbase are 0x100 apart, which leaves room for e = 0..255.
inline constexpr unsigned kTagVid = 0x932400;  // + e
inline constexpr unsigned kTagPorts = 0x932500;
inline constexpr unsigned kTagAps = 0x932600;
inline constexpr unsigned kTagAps5 = 0x932700;
inline constexpr unsigned kTagSubnet = 0x932800;
inline constexpr unsigned kTagDeny = 0x932900;
inline constexpr unsigned kTagbase = 0x932a00;
inline constexpr unsigned kBridgedWan = 0x932a30;  // + j, j = 0..2
inline constexpr unsigned kPortMaskFlag = 0x933001;
inline constexpr unsigned kActiveGroups = 0x933042;
inline constexpr unsigned kWanFix = 0x934001;
// The next base is 16 keys on, so k = 16 would address kGroupDoubleTag.
inline constexpr unsigned kGroupVid = 0x934210;  // + k
inline constexpr unsigned kGroupDoubleTag = 0x934220;
inline constexpr unsigned kGroupBridgeMode = 0x934230;
inline constexpr unsigned kGroupMembers = 0x934240;
inline constexpr unsigned kGroup0ApMask = 0x934250;
inline constexpr unsigned kGroupUplink = 0x934270;
inline constexpr unsigned kGroupUplinkVid = 0x934280;
inline constexpr unsigned kGroupEnabled = 0x934290;
inline constexpr unsigned kGroupCustomBr = 0x934400;
inline constexpr unsigned kGroupBridgeNo = 0x934410;
inline constexpr unsigned kLanDefaultVid = 0x934420;
inline constexpr unsigned kApCustom = 0x934540;
inline constexpr unsigned kApCustomGroup = 0x934550;
inline constexpr unsigned kTagAddr = 0x934600;
// Only 16 keys lie between this base and kTagNoIf, and again between that and kTagBridgeStep, far
// fewer than the 0x100 after kTagAddr.
inline constexpr unsigned kTagMask = 0x934700;
inline constexpr unsigned kTagNoIf = 0x934710;
inline constexpr unsigned kTagBridgeStep = 0x934720;
inline constexpr unsigned kLanNum = 0x8000f200;
inline constexpr unsigned kWanNum = 0x8000f230;
// The table starts right after the single key kWanNum, so an index of -1 would hit that key.
inline constexpr unsigned kWanIfNameB = 0x8000f231;  // + i
// One number under three names: this, kGroupBridgeName with j = 0, and kBridgeNameB.
inline constexpr unsigned kGroupBridgeName0 = 0x8000f301;
inline constexpr unsigned kGroupBridgeName = 0x8000f301;  // + j
inline constexpr unsigned kBridgeNameB = 0x8000f301;
inline constexpr unsigned kLanIfName = 0x8000f331;  // + g
// Shares its key with kLanMac, which is therefore the entry for g = 0.
inline constexpr unsigned kGroupMac = 0x8000f341;   // + g
inline constexpr unsigned kLanMac = 0x8000f341;
inline constexpr unsigned kWanIfNameA = 0x8000f361;  // + i
inline constexpr unsigned kWanMac = 0x8000f371;      // + i
inline constexpr unsigned kApPrefix = CSID_WIFI_24G_IFNAME;
inline constexpr unsigned kMainWanIfName = CSID_MAIN_WAN_IFNAME;
// One below the table for the 1-based n, as with kWanType: n = 3 and kBridgedWanIfName with w = 2
// are the same key.
inline constexpr unsigned kWanIfName = CSID_WAN_IFNAME - 1;     // + n
inline constexpr unsigned kBridgedWanIfName = CSID_WAN_IFNAME;  // + w (the name of WAN w + 1)
inline constexpr unsigned kLastWanIfName = 0x80930040;
inline constexpr unsigned kApBridgeName = 0x80930050;  // + k
inline constexpr unsigned kVidIfName = 0x80937000;     // + r
// Fixed names for the entries r = 0 and, on the next line, r = 1 of kVidIfName.
inline constexpr unsigned kVidIfName0 = 0x80937000;
inline constexpr unsigned kVidIfName1 = 0x80937001;
// The same key as kBridgeName with e = 0, while kGroupBridge1 is its e = 1.
inline constexpr unsigned kGroupBridge0 = 0x80938000;
inline constexpr unsigned kBridgeName = 0x80938000;  // + e
inline constexpr unsigned kGroupBridge1 = 0x80938001;

}  // namespace vlan
