/*
 * The configuration store keys (CSIDs) that more than one of the router's programs reads or writes,
 * each named once. "+ i" after a key says that it is the first of a row of like keys, one per WAN,
 * port or SIM. The word after the key says what it holds. The tables that give the kvstore tool its
 * names for keys (`kvstore dump --names`: its own, and the cellular layer's store-group tables it is
 * lent) use these names for the keys they list.
 *
 * Keys a single program keeps to itself stay with that program (vlan/src/keys.h, wanguard's guard
 * table, usagemond's monitor table).
 *
 * Compiles as C11 and as C++20: plain unsigned constants, as the store's calls take them.
 */
#ifndef CELLROUTER_KEYS_H
#define CELLROUTER_KEYS_H

/* The WANs and the LAN (the router's settings, and the names vlan publishes; read by vlan, wanguard,
 * acsdoc, usagemond and the host's modemstatus). Key + w, w = 0..15, belongs to WAN w + 1, the WANs
 * after the main one. */
#define CSID_MAIN_WAN_TYPE 0x00010003u    /* type: the main WAN's connection type */
#define CSID_LAN_IPADDR 0x00010004u       /* address: LAN group 0's address */
#define CSID_LAN_NETMASK 0x00010005u      /* mask: LAN group 0's netmask */
#define CSID_LOCAL_WAN_ENABLE 0x00010083u /* switch: the main WAN is on */
#define CSID_WAN_ENABLE 0x00010100u       /* + w, switch: WAN w is on */
#define CSID_WAN_TYPE 0x00010120u         /* + w, type: WAN w's connection type */
#define CSID_WAN_SLOT 0x00010600u         /* + w, kind: what WAN slot w is (u8) */
#define CSID_MAIN_WAN_IFNAME 0x8001000Bu  /* name: the main WAN's interface */
#define CSID_WAN_IFNAME 0x80010190u       /* + w, name: WAN w's interface */
#define CSID_VLAN_ENABLE 0x00930010u      /* + v, switch: VLAN v (LAN group v + 1) is on */
#define CSID_WIFI_24G_IFNAME 0x8000F391u  /* name: the 2.4 GHz radio's interface */
#define CSID_WIFI_5G_IFNAME 0x8000F392u   /* name: the 5 GHz radio's interface */

/* The cellular ports (written by modemkit when a modem's drivers load; read by usagemond). */
#define CSID_PORT_USE3G 0x001E4200u /* + p, switch: port p carries a modem */
#define CSID_PORT_3G 0x801E0701u    /* + p, state: the modem on port p */

/* The dashboard (usagemond; switched and watched by routerbox). */
#define CSID_DASHBOARD_ENABLE 0x00150780u         /* switch: every monitor */
#define CSID_DASHBOARD_METRICS_ENABLE 0x40150780u /* switch: the signal metrics file */
#define CSID_CURRENT_TRAFFIC_VIEW 0x80150430u     /* view: the first monitor's live view */
#define CSID_SIM_STRQUALITY_VIEW 0x8015043Au      /* view: the last monitor's (SIM signal) */

/* The cellular status (written by modemkit's store groups in the host; read by usagemond, the host's
 * modemstatus and routerbox). SIM s = 0, 1 is SIM A, SIM B. */
#define CSID_DUALSIM_ENABLE 0x001E4000u          /* switch: two SIMs */
#define CSID_BAND_SELECT_ENABLE_SIMA 0x001E7020u /* switch: SIM A's band selection */
#define CSID_PREFER_MODE_SIMA 0x001E7070u        /* mode: SIM A's preferred network mode, 0-5 */
#define CSID_MODEL_NAME 0x801E0D01u              /* text: the modem's model */
#define CSID_SIGNAL_PERCENT 0x801E0E01u          /* percent: signal strength */
#define CSID_CSQ 0x801E0F01u                     /* csq: the modem's signal quality, 0-31, 99 none */
#define CSID_OPERATOR_NAME 0x801E1001u           /* text: the operator */
#define CSID_SERVICE_TYPE 0x801E1301u            /* number: the radio technology */
#define CSID_PS_REG_STAT 0x801E1901u             /* state: packet-switched registration */
#define CSID_FW_VERSION 0x801E2B91u              /* text: the modem's firmware */
#define CSID_HW_VERSION 0x801E2BC0u              /* text: the modem's hardware variant */
#define CSID_SINR 0x801E2BE0u                    /* + s, dB: LTE SINR */
#define CSID_SIM_STATUS 0x801E3C01u              /* state: the SIM card */
#define CSID_SERVICE_NAME 0x801E3E01u            /* text: the radio technology */
#define CSID_SIM_STATE 0x801E5020u               /* + s, state: non-zero while SIM s is up */
#define CSID_BAND_NAME 0x801E5230u               /* text: the serving band */
#define CSID_RSCP_TEXT 0x801E5B00u               /* text: the modem's RSCP ("-93") */
#define CSID_ECIO 0x801E5E00u                    /* dB: WCDMA Ec/Io */
#define CSID_RSSI 0x801E5F00u                    /* + s, dBm: RSSI */
#define CSID_DUALSIM_CARD_STATUS 0x801E7560u     /* SIM: in use, 1 = SIM A, 2 = SIM B */
#define CSID_RSCP 0x801E7C20u                    /* + s, dBm: SIM s's RSCP magnitude */
#define CSID_RSRQ 0x801E7E20u                    /* + s, dB: LTE RSRQ */
#define CSID_TEMPERATURE 0x801E8500u             /* degrees C: the module (two's complement) */
#define CSID_RSRP 0x801E8860u                    /* + s, dBm: SIM s's RSRP magnitude */
#define CSID_RSRP_TEXT 0x801E9010u               /* text: the modem's RSRP ("-115.00") */

#endif
