/*
 * cellular_info: the modem state record.
 *
 * One 37680-byte record with a fixed byte layout. The record file /tmp/cellular_info_file is a raw
 * little-endian image of it, and the host, the library and every plug-in exchange it by pointer, so
 * every offset here is part of a file format: the static assertions at the end pin each one.
 *
 * Integers are 32-bit unless the type says otherwise; texts are NUL-terminated within their size.
 * Bytes without a name are reserved (pad_<offset> arrays, offset counted from the start of the
 * record). A number in a field's comment is the configuration-store key the field is exchanged with
 * by the store groups; fields named key_<hex> only mirror that key for the host.
 *
 * Each plug-in exports its own instance as the object `cellular_info`; this header only declares the
 * type. Compiles as C11 and as C++20.
 */
#ifndef MODEMKIT_CELLULAR_INFO_H
#define MODEMKIT_CELLULAR_INFO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CELLULAR_INFO_SIZE 37680

/* Band name table: column c (1-9) is one technology, row r (0-31) one band bit of it. */
#define CELLULAR_BAND_COLUMNS 9
#define CELLULAR_BAND_ROWS 32
#define CELLULAR_BAND_NAME_SIZE 64

/* APN profiles per SIM. */
#define CELLULAR_APN_PROFILES 32

/* Band selection of one SIM; entries gsm..lte_33_64 describe band-table columns 1 to 6 in order. */
typedef struct cellular_band_select {
  uint32_t gsm;         /* column 1, bit r = row r */
  uint32_t wcdma;       /* column 2 */
  uint32_t cdma;        /* column 3 (CDMA band classes) */
  uint32_t lte_1_32;    /* column 4, bit k = LTE band k+1; keys A 0x001E6FE0, B 0x001E6FF0 */
  uint32_t lte_65_96;   /* column 5 (LTE 65-96; unused by the plug-ins) */
  uint32_t lte_33_64;   /* column 6, bit k = LTE band 33+k; keys A 0x001E7000, B 0x001E7010 */
  uint32_t enable;      /* band and network selection switch of this SIM; keys A 0x001E7020, B 0x001E7030 */
  uint32_t prefer_mode; /* preferred network mode of this SIM, 0-5; keys A 0x001E7070, B 0x001E7080 */
} cellular_band_select_t;

/*
 * Connection profile of one SIM. SIM A and SIM B share this layout; the mirror slots carry a
 * different key per SIM, so each slot has the SIM A name and the SIM B name of the same bytes.
 */
typedef struct cellular_sim_profile {
  uint32_t apn_mode;     /* 2 = the APN comes from the profile list; keys A 0x001E4180, B 0x001E4190 */
  char apn[32];          /* APN name; keys A 0x001E4010, B 0x001E4050 */
  char access_code[32];  /* not read in this system */
  char phone_number[32]; /* dial number; not read in this system */
  union {
    char key_001e40d0[32]; /* SIM A */
    char key_001e40e0[32]; /* SIM B */
  };
  union {
    char key_001e40f0[32]; /* SIM A */
    char key_001e4110[32]; /* SIM B */
  };
  union {
    uint32_t key_001e2390; /* SIM A */
    uint32_t key_001e23a0; /* SIM B */
  };
  union {
    uint32_t key_001e7cc0; /* SIM A */
    uint32_t key_001e7cd0; /* SIM B */
  };
  union {
    uint32_t key_001e7ce0; /* SIM A */
    uint32_t key_001e7cf0; /* SIM B */
  };
  union {
    uint32_t key_001e4120; /* SIM A */
    uint32_t key_001e4130; /* SIM B */
  };
  union {
    uint32_t reserved_19440; /* SIM A */
    uint32_t reserved_22960; /* SIM B */
  };
  union {
    uint32_t reserved_19444; /* SIM A */
    uint32_t reserved_22964; /* SIM B */
  };
  union {
    uint32_t reserved_19448; /* SIM A */
    uint32_t reserved_22968; /* SIM B */
  };
  char profile_apn[32][32];
  char profile_user[32][32];
  char profile_password[32][32];
  int32_t profile_value1[32];
  int32_t profile_value2[32];
} cellular_sim_profile_t;

/* What the SIM check works from: PIN codes, the SIM in use and the lock-state mirrors. */
typedef struct cellular_sim_lock {
  uint32_t key_801e3701;       /* 0x801E3701 */
  int32_t key_001e4200;        /* 0x001E4200 */
  uint32_t key_801e2d01;       /* 0x801E2D01 */
  int32_t key_801e4100;        /* 0x801E4100 */
  int32_t key_801e5010;        /* 0x801E5010 */
  int32_t key_001e2491;        /* 0x001E2491 */
  uint32_t key_801e3901;       /* 0x801E3901 */
  uint32_t key_801e3801;       /* 0x801E3801 */
  int32_t dualsim_card_status; /* SIM in use: 1 = SIM A, 2 = SIM B; 0x801E7560 */
  uint8_t pad_27444[4];
  uint32_t key_801e3501; /* 0x801E3501 */
  uint32_t key_801e3601; /* 0x801E3601 */
  uint32_t key_801e3c01; /* 0x801E3C01 */
  uint8_t pad_27460[28];
  char key_801e2e01[12];  /* 0x801E2E01 */
  char key_801e3201[12];  /* 0x801E3201; 12 bytes, the next field follows at once */
  char key_801e75b0[12];  /* 0x801E75B0 */
  char pin_code_simA[12]; /* PIN to enter for SIM A; 0x001E4090 */
  char pin_code_simB[12]; /* PIN to enter for SIM B; 0x001E40A0 */
  int32_t key_001e24b0;   /* 0x001E24B0 */
  uint32_t key_801e3b01;  /* 0x801E3B01 */
  uint8_t pad_27556[4];
  uint32_t pin_state;    /* result of the PIN step; 0x801E1101 */
  char key_801e3301[12]; /* 0x801E3301 */
  char key_801e3401[12]; /* 0x801E3401 */
  char key_801e3001[12]; /* 0x801E3001 */
  char key_801e2f01[12]; /* 0x801E2F01 */
  char key_801e3101[12]; /* 0x801E3101 */
  char key_80550080[16]; /* 0x80550080 */
} cellular_sim_lock_t;

typedef struct cellular_group16_table {
  int32_t key_801e5010;  /* 0x801E5010 */
  char key_801e5210[32]; /* 0x801E5210 */
  uint8_t pad_27680[4064];
  uint32_t key_801e7f50; /* 0x801E7F50 */
  uint8_t pad_31748[4];
  char key_80550080[16]; /* 0x80550080 */
  uint32_t key_801e8400; /* 0x801E8400 */
} cellular_group16_table_t;

/* Network selection: selection and preferred modes per SIM and the related host keys. */
typedef struct cellular_networks_select {
  uint32_t key_801e0c01;       /* 0x801E0C01, 0x801E7F50 */
  int32_t key_801e0701;        /* 0x801E0701 */
  int32_t key_001e71d0;        /* 0x001E71D0 */
  char key_80550070[32];       /* 0x80550070 */
  char key_80550080[32];       /* 0x80550080 */
  int32_t key_00420270;        /* 0x00420270 */
  uint32_t key_801e5020;       /* 0x801E5020 */
  uint32_t key_001e2210;       /* 0x001E2210 */
  uint32_t key_001e21a0;       /* 0x001E21A0 */
  int32_t key_001e4000;        /* 0x001E4000 */
  int32_t dualsim_card_status; /* SIM in use: 1 = SIM A, 2 = SIM B; 0x801E7560 */
  int32_t key_001e2150;        /* 0x001E2150 */
  int32_t key_001e70b0;        /* 0x001E70B0 */
  int32_t key_001e70c0;        /* 0x001E70C0 */
  int32_t sle_mode;            /* network selection mode, 0 = automatic; 0x001E2270 */
  int32_t sle_mode_simA;       /* 0x001E7090 */
  int32_t prefer_mode_simA;    /* 0x001E7070 */
  uint8_t pad_31896[8];
  int32_t sle_mode_copy;    /* second copy of sle_mode; 0x001E2270 */
  int32_t prefer_mode_simB; /* 0x001E7080 */
  int32_t sle_mode_simB;    /* 0x001E70A0 */
  int32_t key_001e2870;     /* 0x001E2870 */
  char key_001e2280[256];   /* 0x001E2280 */
  char key_001e22a0[256];   /* 0x001E22A0 */
  char key_001e70f0[256];   /* 0x001E70F0 */
  char key_001e70d0[256];   /* 0x001E70D0 */
  char key_001e70e0[256];   /* 0x001E70E0 */
  char key_001e7100[256];   /* 0x001E7100 */
  uint8_t pad_33456[4];
  int32_t key_001e2290; /* 0x001E2290 */
} cellular_networks_select_t;

typedef struct cellular_group19_table {
  uint32_t key_801e2301; /* 0x801E2301 */
  char key_80550080[32]; /* 0x80550080 */
  char key_801e2321[32]; /* 0x801E2321 */
  uint8_t pad_33548[2016];
  char key_801e2311[2048]; /* 0x801E2311 */
  int32_t key_801e5010;    /* 0x801E5010 */
} cellular_group19_table_t;

typedef struct cellular_info_s {
  uint32_t band_table_ready; /* 1 once the band name table is built; 0 makes the next start-up rebuild it;
                                0x801E80F0 */
  char band_table[9][32]
                 [64]; /* [column 0-8][row 0-31]: display name of each band bit of each technology column */
  /* Bands the module supports, entry i for band-table column i + 1, bit r = row r; keys 0x801E8000,
   * 0x801E8010, 0x801E8020, 0x801E8030, 0x801E9580, 0x801E8040, 0x801EA450, 0x801EA460, 0x801EA470. */
  uint32_t band_capability[9];
  uint8_t pad_18472[4];
  cellular_band_select_t band_select_simA;
  cellular_band_select_t band_select_simB;
  uint32_t dualsim_enable;    /* 0x001E4000 */
  uint32_t model_query_state; /* 3 when the model query got no answer; never published */
  uint32_t key_001e2870;      /* 0x001E2870 */
  uint32_t modem_ready;       /* 1 once start-up found the SIM ready; cleared by a power cycle; 0x801E5020 */
  char model_name[32];        /* 0x801E0D01 */
  char hw_version[32];        /* hardware version or model variant ("J", "E", "AU", ...); 0x801E2BC0 */
  char fw_version[160];       /* 0x801E2B91 */
  char manufacturer[32];      /* 0x801E8600 */
  char imei[32];              /* 0x801E2B81 */
  char imsi[32];              /* 0x801E5301 */
  char iccid[32];             /* 0x801E5311 */
  uint32_t pin_retries;       /* 0x801E3501 */
  uint32_t puk_retries;       /* 0x801E3601 */
  uint32_t key_801e8700;      /* 0x801E8700 */
  /* 1 = the web interface offers preferred-mode choice i; keys 0x801E8720, 0x801E8760, 0x801E8740,
   * 0x801E8780, 0x801E87A0. */
  uint32_t prefer_mode_show[5];
  uint32_t key_801ea900;        /* 0x801EA900 */
  uint32_t ussd_unsupported;    /* 1 = module without USSD service; 0x801E2380 */
  uint32_t sim_status;          /* SIM card status as published for the web interface; 0x801E3C01 */
  uint32_t key_801e7570;        /* 0x801E7570 */
  uint32_t dualsim_card_status; /* SIM in use: 1 = SIM A, 2 = SIM B; 0x801E7560 */
  uint32_t key_801e7c60;        /* 0x801E7C60 */
  uint32_t key_801e7fe3;        /* 0x801E7FE3 */
  uint32_t key_001e2730;        /* 0x001E2730 */
  uint32_t key_801e7120;        /* 0x801E7120 */
  uint32_t key_001e0099;        /* 0x001E0099 */
  uint32_t key_801e8950;        /* 0x801E8950 */
  uint32_t key_801e7f10;        /* 0x801E7F10 */
  uint32_t key_8000f280;        /* 0x8000F280 */
  uint32_t key_8000f240;        /* 0x8000F240 */
  uint32_t key_8000f250;        /* 0x8000F250 */
  uint32_t key_8000f260;        /* 0x8000F260 */
  uint32_t key_8000f270;        /* 0x8000F270 */
  uint32_t key_801e9500;        /* 0x801E9500 */
  uint32_t key_801e8940;        /* 0x801E8940 */
  uint32_t reserved_19016;      /* set only by the record initialise operation */
  uint32_t key_801e7100;        /* 0x801E7100 */
  uint32_t key_801e7c50;        /* 0x801E7C50 */
  char key_801e75a0[32];        /* 0x801E75A0 */
  char key_801e75c0[32];        /* 0x801E75C0 */
  char key_801e7580[32];        /* 0x801E7580 */
  char key_801e7590[32];        /* 0x801E7590 */
  char key_801e9050[32];        /* 0x801E9050 */
  char key_801e9060[32];        /* 0x801E9060 */
  char key_801e9070[32];        /* 0x801E9070 */
  uint32_t key_801e9080;        /* 0x801E9080 */
  uint32_t key_801e90b0;        /* 0x801E90B0 */
  cellular_sim_profile_t sim_profile_simA;
  cellular_sim_profile_t sim_profile_simB;
  uint32_t key_801e0c01; /* 0x801E0C01 */
  uint32_t key_801e90c0; /* 0x801E90C0 */
  uint32_t key_001e21d0; /* 0x001E21D0 */
  uint32_t key_801e9630; /* 0x801E9630 */
  uint32_t key_001e7f00; /* 0x001E7F00 */
  uint32_t key_801e9600; /* 0x801E9600 */
  uint32_t key_801e9610; /* 0x801E9610 */
  uint32_t key_001e41a0; /* 0x001E41A0 */
  uint32_t key_001e41b0; /* 0x001E41B0 */
  uint32_t reserved_26336;
  uint32_t reserved_26340;
  uint32_t reserved_26344;
  uint32_t key_001e20b0; /* 0x001E20B0 */
  uint8_t pad_26352[4];
  uint32_t key_801e0701; /* 0x801E0701 */
  uint32_t key_8001016d; /* 0x8001016D */
  uint8_t pad_26364[4];
  int32_t key_80900010; /* 0x80900010 */
  uint32_t reserved_26372;
  uint32_t reserved_26376;
  uint32_t key_801e5080; /* 0x801E5080 */
  uint32_t key_001e7a00; /* 0x001E7A00 */
  uint32_t key_001e7a20; /* 0x001E7A20 */
  uint32_t key_001e7a40; /* 0x001E7A40 */
  uint32_t key_001e7a60; /* 0x001E7A60 */
  uint32_t key_001e7a10; /* 0x001E7A10 */
  uint32_t key_001e7a30; /* 0x001E7A30 */
  uint32_t key_001e7a50; /* 0x001E7A50 */
  uint32_t key_001e7a70; /* 0x001E7A70 */
  uint32_t reserved_26416;
  uint32_t temperature;       /* module temperature, degrees Celsius; 0x801E8500 */
  uint32_t service_type;      /* access technology of the serving network; 0x801E1301 */
  uint32_t service_type_copy; /* always equal to service_type; 0x801E1300 */
  char service_name[32];      /* access-technology name ("GSM", "WCDMA", "LTE", ...); 0x801E3E01 */
  char operator_name[32];     /* 0x801E1001 */
  char band_name[32];         /* serving band name ("Band 3", "WCDMA2100", "N/A", ...); 0x801E5230 */
  char smsc[32];              /* SMS service-centre address; 0x801E2B71 */
  char key_801e5301_copy[32]; /* second source of the IMSI key, written by the host; 0x801E5301 */
  uint32_t csq;               /* signal quality 0-31, 0 = unknown; 0x801E0F01 */
  uint32_t signal_percent;    /* signal strength 0-100 %; 0x801E0E01 */
  uint32_t ps_attached;       /* packet-domain attach state; 0x801E2B31 */
  uint32_t mcc;               /* 0x801E2B41 */
  uint32_t mnc;               /* 0x801E2B51 */
  uint32_t creg_stat;         /* circuit-domain registration state; 0x801E1A01 */
  uint32_t ps_reg_stat;       /* packet-domain registration state; 0x801E1901 */
  uint32_t rssi_dbm;          /* received signal strength, positive dBm magnitude; 0x801E5F00 */
  uint32_t cell_id;           /* 0x801E2BA1 */
  uint32_t channel;           /* serving EARFCN / UARFCN / ARFCN; 0x801E87E0 */
  char cell_id_text[32];      /* 0x801EA940 */
  uint32_t tac;               /* 0x801E2BB1 */
  char rsrp[32];              /* "-<magnitude>" in dBm; 0x801E9010 */
  uint32_t rsrq;              /* positive dB magnitude; 0x801E7E20 */
  uint32_t sinr;              /* dB; 0x801E2BE0 */
  uint32_t lac;               /* 0x801E2B61 */
  uint8_t pad_26712[4];
  char rscp[32];              /* "-<magnitude>" in dBm; 0x801E5B00 */
  uint32_t ecio;              /* positive dB magnitude; 0x801E5E00 */
  char scc_band[32];          /* secondary component carrier band name; 0x801E89C0 */
  uint32_t scc_rssi;          /* 0x801E88C0 */
  uint32_t scc_rsrp;          /* 0x801E88E0 */
  uint32_t scc_rsrq;          /* 0x801E95B0 */
  uint32_t scc_sinr;          /* 0x801E95D0 */
  uint32_t scc_active;        /* 1 = a secondary carrier is reported; 0x801E95F0 */
  uint8_t host_block_a_flags; /* bit 0 set: the block-A status group write skips block A */
  char key_801ea510[35];      /* block A, 0x801EA510 */
  int32_t key_801ea520;       /* block A, 0x801EA520 (non-zero: also 0x801EA530/540) */
  int32_t key_801ea530;
  int32_t key_801ea540;
  int32_t key_801ea550; /* block A, 0x801EA550 (non-zero: also 0x801EA560-590) */
  int32_t key_801ea560;
  int32_t key_801ea570;
  int32_t key_801ea580;
  int32_t key_801ea590;
  int32_t key_801ea5a0;    /* block A, 0x801EA5A0 (non-zero: also 0x801EA5B0 + 16i) */
  int32_t key_801ea5b0[5]; /* block A, 0x801EA5B0 + 16i */
  int32_t
      key_801ea600; /* block A, 0x801EA600 and 0x801EA660 (non-zero: also 0x801EA610 + 16i, 0x801EA670-6A0) */
  int32_t key_801ea670;
  int32_t key_801ea680;
  int32_t key_801ea690;
  int32_t key_801ea6a0;
  int32_t key_801ea610[5];    /* block A, 0x801EA610 + 16i */
  uint8_t host_block_b_flags; /* bit 0 set: the status group write skips block B */
  uint8_t pad_26937[7];
  int32_t key_801ea780;      /* block B, 0x801EA780: number of texts that follow */
  char key_801ea790[16][16]; /* block B, 0x801EA790 + 16i */
  uint8_t pad_27204[32];
  uint32_t reserved_27236;
  uint32_t reserved_27240;
  uint32_t key_001e7da0;    /* 0x001E7DA0 */
  uint32_t key_001e24a1;    /* 0x001E24A1 */
  char key_805500b0[32];    /* 0x805500B0 */
  char key_8001019d[32];    /* 0x8001019D */
  uint32_t key_805500f0;    /* 0x805500F0 */
  uint32_t key_80550110;    /* 0x80550110 */
  uint32_t key_80550120;    /* 0x80550120 */
  uint32_t key_80550130;    /* 0x80550130 */
  uint32_t key_80550140;    /* 0x80550140 */
  uint32_t key_801e0201[5]; /* 0x801E0201 + 256i */
  uint32_t key_8001011d[5]; /* 0x8001011D + 16i */
  uint8_t pad_27376[32];
  cellular_sim_lock_t sim_lock;
  uint8_t pad_27640[4];
  cellular_group16_table_t group16_table;
  cellular_networks_select_t networks_select_table;
  int32_t gnss_enable;   /* 1 = GNSS on; 0x00B60001 */
  int32_t gnss_mode;     /* 1 selects the second GNSS start mode; 0x00B6000B */
  int32_t gnss_nmea_set; /* NMEA sentence configuration: 1, 2 or other; 0x00B60002 */
  uint32_t key_80b60050; /* 0x80B60050 */
  cellular_group19_table_t group19_table;
  uint16_t usb_vendor_id;  /* USB vendor id of the modem; 0x80550040 */
  uint16_t usb_product_id; /* USB product id of the modem; 0x80550050 */
  uint32_t sim_check_done; /* 1 once the SIM check has run; 0x801E4100 */
  int32_t key_8002f006;    /* 0x8002F006 */
  int32_t key_001e41c0;    /* 0x001E41C0 */
  int32_t key_001e7db0;    /* 0x001E7DB0 */
  int32_t key_001e7dc0;    /* 0x001E7DC0 */
  int32_t key_001e7f30;    /* 0x001E7F30 */
  int32_t key_001e7f50;    /* 0x001E7F50 */
  int32_t key_001e7f20;    /* 0x001E7F20 */
  int32_t key_001e7f10;    /* 0x001E7F10 */
  int32_t key_001e7f40;    /* 0x001E7F40 */
  int32_t key_80550000;    /* 0x80550000 */
  int32_t key_80550010;    /* 0x80550010 */
  int32_t key_80550020;    /* 0x80550020 */
  uint32_t key_801e9640;   /* 0x801E9640 */
  uint32_t key_80150100;   /* 0x80150100 */
} cellular_info_t;

#ifdef __cplusplus
#define CELLULAR_INFO_STATIC_ASSERT(cond, what) static_assert(cond, what)
#else
#define CELLULAR_INFO_STATIC_ASSERT(cond, what) _Static_assert(cond, what)
#endif

#define CELLULAR_INFO_AT(field, offset)                                                                     \
  CELLULAR_INFO_STATIC_ASSERT(offsetof(cellular_info_t, field) == (offset), "cellular_info." #field " move" \
                                                                                                    "d")

CELLULAR_INFO_STATIC_ASSERT(sizeof(cellular_info_t) == CELLULAR_INFO_SIZE,
                            "cellular_info must be 37680 bytes");
CELLULAR_INFO_STATIC_ASSERT(sizeof(cellular_band_select_t) == 32, "band selection block is 32 bytes");
CELLULAR_INFO_STATIC_ASSERT(sizeof(cellular_sim_profile_t) == 3520, "SIM profile block is 3520 bytes");
CELLULAR_INFO_AT(band_table_ready, 0);
CELLULAR_INFO_AT(band_table, 4);
CELLULAR_INFO_AT(band_capability[0], 18436);
CELLULAR_INFO_AT(band_capability[1], 18440);
CELLULAR_INFO_AT(band_capability[2], 18444);
CELLULAR_INFO_AT(band_capability[3], 18448);
CELLULAR_INFO_AT(band_capability[4], 18452);
CELLULAR_INFO_AT(band_capability[5], 18456);
CELLULAR_INFO_AT(band_capability[6], 18460);
CELLULAR_INFO_AT(band_capability[7], 18464);
CELLULAR_INFO_AT(band_capability[8], 18468);
CELLULAR_INFO_AT(band_select_simA.gsm, 18476);
CELLULAR_INFO_AT(band_select_simA.wcdma, 18480);
CELLULAR_INFO_AT(band_select_simA.cdma, 18484);
CELLULAR_INFO_AT(band_select_simA.lte_1_32, 18488);
CELLULAR_INFO_AT(band_select_simA.lte_65_96, 18492);
CELLULAR_INFO_AT(band_select_simA.lte_33_64, 18496);
CELLULAR_INFO_AT(band_select_simA.enable, 18500);
CELLULAR_INFO_AT(band_select_simA.prefer_mode, 18504);
CELLULAR_INFO_AT(band_select_simB.gsm, 18508);
CELLULAR_INFO_AT(band_select_simB.wcdma, 18512);
CELLULAR_INFO_AT(band_select_simB.cdma, 18516);
CELLULAR_INFO_AT(band_select_simB.lte_1_32, 18520);
CELLULAR_INFO_AT(band_select_simB.lte_65_96, 18524);
CELLULAR_INFO_AT(band_select_simB.lte_33_64, 18528);
CELLULAR_INFO_AT(band_select_simB.enable, 18532);
CELLULAR_INFO_AT(band_select_simB.prefer_mode, 18536);
CELLULAR_INFO_AT(dualsim_enable, 18540);
CELLULAR_INFO_AT(model_query_state, 18544);
CELLULAR_INFO_AT(key_001e2870, 18548);
CELLULAR_INFO_AT(modem_ready, 18552);
CELLULAR_INFO_AT(model_name, 18556);
CELLULAR_INFO_AT(hw_version, 18588);
CELLULAR_INFO_AT(fw_version, 18620);
CELLULAR_INFO_AT(manufacturer, 18780);
CELLULAR_INFO_AT(imei, 18812);
CELLULAR_INFO_AT(imsi, 18844);
CELLULAR_INFO_AT(iccid, 18876);
CELLULAR_INFO_AT(pin_retries, 18908);
CELLULAR_INFO_AT(puk_retries, 18912);
CELLULAR_INFO_AT(key_801e8700, 18916);
CELLULAR_INFO_AT(prefer_mode_show[0], 18920);
CELLULAR_INFO_AT(prefer_mode_show[1], 18924);
CELLULAR_INFO_AT(prefer_mode_show[2], 18928);
CELLULAR_INFO_AT(prefer_mode_show[3], 18932);
CELLULAR_INFO_AT(prefer_mode_show[4], 18936);
CELLULAR_INFO_AT(key_801ea900, 18940);
CELLULAR_INFO_AT(ussd_unsupported, 18944);
CELLULAR_INFO_AT(sim_status, 18948);
CELLULAR_INFO_AT(key_801e7570, 18952);
CELLULAR_INFO_AT(dualsim_card_status, 18956);
CELLULAR_INFO_AT(key_801e7c60, 18960);
CELLULAR_INFO_AT(key_801e7fe3, 18964);
CELLULAR_INFO_AT(key_001e2730, 18968);
CELLULAR_INFO_AT(key_801e7120, 18972);
CELLULAR_INFO_AT(key_001e0099, 18976);
CELLULAR_INFO_AT(key_801e8950, 18980);
CELLULAR_INFO_AT(key_801e7f10, 18984);
CELLULAR_INFO_AT(key_8000f280, 18988);
CELLULAR_INFO_AT(key_8000f240, 18992);
CELLULAR_INFO_AT(key_8000f250, 18996);
CELLULAR_INFO_AT(key_8000f260, 19000);
CELLULAR_INFO_AT(key_8000f270, 19004);
CELLULAR_INFO_AT(key_801e9500, 19008);
CELLULAR_INFO_AT(key_801e8940, 19012);
CELLULAR_INFO_AT(reserved_19016, 19016);
CELLULAR_INFO_AT(key_801e7100, 19020);
CELLULAR_INFO_AT(key_801e7c50, 19024);
CELLULAR_INFO_AT(key_801e75a0, 19028);
CELLULAR_INFO_AT(key_801e75c0, 19060);
CELLULAR_INFO_AT(key_801e7580, 19092);
CELLULAR_INFO_AT(key_801e7590, 19124);
CELLULAR_INFO_AT(key_801e9050, 19156);
CELLULAR_INFO_AT(key_801e9060, 19188);
CELLULAR_INFO_AT(key_801e9070, 19220);
CELLULAR_INFO_AT(key_801e9080, 19252);
CELLULAR_INFO_AT(key_801e90b0, 19256);
CELLULAR_INFO_AT(sim_profile_simA.apn_mode, 19260);
CELLULAR_INFO_AT(sim_profile_simA.apn, 19264);
CELLULAR_INFO_AT(sim_profile_simA.access_code, 19296);
CELLULAR_INFO_AT(sim_profile_simA.phone_number, 19328);
CELLULAR_INFO_AT(sim_profile_simA.key_001e40d0, 19360);
CELLULAR_INFO_AT(sim_profile_simA.key_001e40f0, 19392);
CELLULAR_INFO_AT(sim_profile_simA.key_001e2390, 19424);
CELLULAR_INFO_AT(sim_profile_simA.key_001e7cc0, 19428);
CELLULAR_INFO_AT(sim_profile_simA.key_001e7ce0, 19432);
CELLULAR_INFO_AT(sim_profile_simA.key_001e4120, 19436);
CELLULAR_INFO_AT(sim_profile_simA.reserved_19440, 19440);
CELLULAR_INFO_AT(sim_profile_simA.reserved_19444, 19444);
CELLULAR_INFO_AT(sim_profile_simA.reserved_19448, 19448);
CELLULAR_INFO_AT(sim_profile_simA.profile_apn, 19452);
CELLULAR_INFO_AT(sim_profile_simA.profile_user, 20476);
CELLULAR_INFO_AT(sim_profile_simA.profile_password, 21500);
CELLULAR_INFO_AT(sim_profile_simA.profile_value1, 22524);
CELLULAR_INFO_AT(sim_profile_simA.profile_value2, 22652);
CELLULAR_INFO_AT(sim_profile_simB.apn_mode, 22780);
CELLULAR_INFO_AT(sim_profile_simB.apn, 22784);
CELLULAR_INFO_AT(sim_profile_simB.access_code, 22816);
CELLULAR_INFO_AT(sim_profile_simB.phone_number, 22848);
CELLULAR_INFO_AT(sim_profile_simB.key_001e40e0, 22880);
CELLULAR_INFO_AT(sim_profile_simB.key_001e4110, 22912);
CELLULAR_INFO_AT(sim_profile_simB.key_001e23a0, 22944);
CELLULAR_INFO_AT(sim_profile_simB.key_001e7cd0, 22948);
CELLULAR_INFO_AT(sim_profile_simB.key_001e7cf0, 22952);
CELLULAR_INFO_AT(sim_profile_simB.key_001e4130, 22956);
CELLULAR_INFO_AT(sim_profile_simB.reserved_22960, 22960);
CELLULAR_INFO_AT(sim_profile_simB.reserved_22964, 22964);
CELLULAR_INFO_AT(sim_profile_simB.reserved_22968, 22968);
CELLULAR_INFO_AT(sim_profile_simB.profile_apn, 22972);
CELLULAR_INFO_AT(sim_profile_simB.profile_user, 23996);
CELLULAR_INFO_AT(sim_profile_simB.profile_password, 25020);
CELLULAR_INFO_AT(sim_profile_simB.profile_value1, 26044);
CELLULAR_INFO_AT(sim_profile_simB.profile_value2, 26172);
CELLULAR_INFO_AT(key_801e0c01, 26300);
CELLULAR_INFO_AT(key_801e90c0, 26304);
CELLULAR_INFO_AT(key_001e21d0, 26308);
CELLULAR_INFO_AT(key_801e9630, 26312);
CELLULAR_INFO_AT(key_001e7f00, 26316);
CELLULAR_INFO_AT(key_801e9600, 26320);
CELLULAR_INFO_AT(key_801e9610, 26324);
CELLULAR_INFO_AT(key_001e41a0, 26328);
CELLULAR_INFO_AT(key_001e41b0, 26332);
CELLULAR_INFO_AT(reserved_26336, 26336);
CELLULAR_INFO_AT(reserved_26340, 26340);
CELLULAR_INFO_AT(reserved_26344, 26344);
CELLULAR_INFO_AT(key_001e20b0, 26348);
CELLULAR_INFO_AT(key_801e0701, 26356);
CELLULAR_INFO_AT(key_8001016d, 26360);
CELLULAR_INFO_AT(key_80900010, 26368);
CELLULAR_INFO_AT(reserved_26372, 26372);
CELLULAR_INFO_AT(reserved_26376, 26376);
CELLULAR_INFO_AT(key_801e5080, 26380);
CELLULAR_INFO_AT(key_001e7a00, 26384);
CELLULAR_INFO_AT(key_001e7a20, 26388);
CELLULAR_INFO_AT(key_001e7a40, 26392);
CELLULAR_INFO_AT(key_001e7a60, 26396);
CELLULAR_INFO_AT(key_001e7a10, 26400);
CELLULAR_INFO_AT(key_001e7a30, 26404);
CELLULAR_INFO_AT(key_001e7a50, 26408);
CELLULAR_INFO_AT(key_001e7a70, 26412);
CELLULAR_INFO_AT(reserved_26416, 26416);
CELLULAR_INFO_AT(temperature, 26420);
CELLULAR_INFO_AT(service_type, 26424);
CELLULAR_INFO_AT(service_type_copy, 26428);
CELLULAR_INFO_AT(service_name, 26432);
CELLULAR_INFO_AT(operator_name, 26464);
CELLULAR_INFO_AT(band_name, 26496);
CELLULAR_INFO_AT(smsc, 26528);
CELLULAR_INFO_AT(key_801e5301_copy, 26560);
CELLULAR_INFO_AT(csq, 26592);
CELLULAR_INFO_AT(signal_percent, 26596);
CELLULAR_INFO_AT(ps_attached, 26600);
CELLULAR_INFO_AT(mcc, 26604);
CELLULAR_INFO_AT(mnc, 26608);
CELLULAR_INFO_AT(creg_stat, 26612);
CELLULAR_INFO_AT(ps_reg_stat, 26616);
CELLULAR_INFO_AT(rssi_dbm, 26620);
CELLULAR_INFO_AT(cell_id, 26624);
CELLULAR_INFO_AT(channel, 26628);
CELLULAR_INFO_AT(cell_id_text, 26632);
CELLULAR_INFO_AT(tac, 26664);
CELLULAR_INFO_AT(rsrp, 26668);
CELLULAR_INFO_AT(rsrq, 26700);
CELLULAR_INFO_AT(sinr, 26704);
CELLULAR_INFO_AT(lac, 26708);
CELLULAR_INFO_AT(rscp, 26716);
CELLULAR_INFO_AT(ecio, 26748);
CELLULAR_INFO_AT(scc_band, 26752);
CELLULAR_INFO_AT(scc_rssi, 26784);
CELLULAR_INFO_AT(scc_rsrp, 26788);
CELLULAR_INFO_AT(scc_rsrq, 26792);
CELLULAR_INFO_AT(scc_sinr, 26796);
CELLULAR_INFO_AT(scc_active, 26800);
CELLULAR_INFO_AT(host_block_a_flags, 26804);
CELLULAR_INFO_AT(key_801ea510, 26805);
CELLULAR_INFO_AT(key_801ea520, 26840);
CELLULAR_INFO_AT(key_801ea530, 26844);
CELLULAR_INFO_AT(key_801ea540, 26848);
CELLULAR_INFO_AT(key_801ea550, 26852);
CELLULAR_INFO_AT(key_801ea560, 26856);
CELLULAR_INFO_AT(key_801ea570, 26860);
CELLULAR_INFO_AT(key_801ea580, 26864);
CELLULAR_INFO_AT(key_801ea590, 26868);
CELLULAR_INFO_AT(key_801ea5a0, 26872);
CELLULAR_INFO_AT(key_801ea5b0, 26876);
CELLULAR_INFO_AT(key_801ea600, 26896);
CELLULAR_INFO_AT(key_801ea670, 26900);
CELLULAR_INFO_AT(key_801ea680, 26904);
CELLULAR_INFO_AT(key_801ea690, 26908);
CELLULAR_INFO_AT(key_801ea6a0, 26912);
CELLULAR_INFO_AT(key_801ea610, 26916);
CELLULAR_INFO_AT(host_block_b_flags, 26936);
CELLULAR_INFO_AT(key_801ea780, 26944);
CELLULAR_INFO_AT(key_801ea790, 26948);
CELLULAR_INFO_AT(reserved_27236, 27236);
CELLULAR_INFO_AT(reserved_27240, 27240);
CELLULAR_INFO_AT(key_001e7da0, 27244);
CELLULAR_INFO_AT(key_001e24a1, 27248);
CELLULAR_INFO_AT(key_805500b0, 27252);
CELLULAR_INFO_AT(key_8001019d, 27284);
CELLULAR_INFO_AT(key_805500f0, 27316);
CELLULAR_INFO_AT(key_80550110, 27320);
CELLULAR_INFO_AT(key_80550120, 27324);
CELLULAR_INFO_AT(key_80550130, 27328);
CELLULAR_INFO_AT(key_80550140, 27332);
CELLULAR_INFO_AT(key_801e0201, 27336);
CELLULAR_INFO_AT(key_8001011d, 27356);
CELLULAR_INFO_AT(sim_lock.key_801e3701, 27408);
CELLULAR_INFO_AT(sim_lock.key_001e4200, 27412);
CELLULAR_INFO_AT(sim_lock.key_801e2d01, 27416);
CELLULAR_INFO_AT(sim_lock.key_801e4100, 27420);
CELLULAR_INFO_AT(sim_lock.key_801e5010, 27424);
CELLULAR_INFO_AT(sim_lock.key_001e2491, 27428);
CELLULAR_INFO_AT(sim_lock.key_801e3901, 27432);
CELLULAR_INFO_AT(sim_lock.key_801e3801, 27436);
CELLULAR_INFO_AT(sim_lock.dualsim_card_status, 27440);
CELLULAR_INFO_AT(sim_lock.key_801e3501, 27448);
CELLULAR_INFO_AT(sim_lock.key_801e3601, 27452);
CELLULAR_INFO_AT(sim_lock.key_801e3c01, 27456);
CELLULAR_INFO_AT(sim_lock.key_801e2e01, 27488);
CELLULAR_INFO_AT(sim_lock.key_801e3201, 27500);
CELLULAR_INFO_AT(sim_lock.key_801e75b0, 27512);
CELLULAR_INFO_AT(sim_lock.pin_code_simA, 27524);
CELLULAR_INFO_AT(sim_lock.pin_code_simB, 27536);
CELLULAR_INFO_AT(sim_lock.key_001e24b0, 27548);
CELLULAR_INFO_AT(sim_lock.key_801e3b01, 27552);
CELLULAR_INFO_AT(sim_lock.pin_state, 27560);
CELLULAR_INFO_AT(sim_lock.key_801e3301, 27564);
CELLULAR_INFO_AT(sim_lock.key_801e3401, 27576);
CELLULAR_INFO_AT(sim_lock.key_801e3001, 27588);
CELLULAR_INFO_AT(sim_lock.key_801e2f01, 27600);
CELLULAR_INFO_AT(sim_lock.key_801e3101, 27612);
CELLULAR_INFO_AT(sim_lock.key_80550080, 27624);
CELLULAR_INFO_AT(group16_table.key_801e5010, 27644);
CELLULAR_INFO_AT(group16_table.key_801e5210, 27648);
CELLULAR_INFO_AT(group16_table.key_801e7f50, 31744);
CELLULAR_INFO_AT(group16_table.key_80550080, 31752);
CELLULAR_INFO_AT(group16_table.key_801e8400, 31768);
CELLULAR_INFO_AT(networks_select_table.key_801e0c01, 31772);
CELLULAR_INFO_AT(networks_select_table.key_801e0701, 31776);
CELLULAR_INFO_AT(networks_select_table.key_001e71d0, 31780);
CELLULAR_INFO_AT(networks_select_table.key_80550070, 31784);
CELLULAR_INFO_AT(networks_select_table.key_80550080, 31816);
CELLULAR_INFO_AT(networks_select_table.key_00420270, 31848);
CELLULAR_INFO_AT(networks_select_table.key_801e5020, 31852);
CELLULAR_INFO_AT(networks_select_table.key_001e2210, 31856);
CELLULAR_INFO_AT(networks_select_table.key_001e21a0, 31860);
CELLULAR_INFO_AT(networks_select_table.key_001e4000, 31864);
CELLULAR_INFO_AT(networks_select_table.dualsim_card_status, 31868);
CELLULAR_INFO_AT(networks_select_table.key_001e2150, 31872);
CELLULAR_INFO_AT(networks_select_table.key_001e70b0, 31876);
CELLULAR_INFO_AT(networks_select_table.key_001e70c0, 31880);
CELLULAR_INFO_AT(networks_select_table.sle_mode, 31884);
CELLULAR_INFO_AT(networks_select_table.sle_mode_simA, 31888);
CELLULAR_INFO_AT(networks_select_table.prefer_mode_simA, 31892);
CELLULAR_INFO_AT(networks_select_table.sle_mode_copy, 31904);
CELLULAR_INFO_AT(networks_select_table.prefer_mode_simB, 31908);
CELLULAR_INFO_AT(networks_select_table.sle_mode_simB, 31912);
CELLULAR_INFO_AT(networks_select_table.key_001e2870, 31916);
CELLULAR_INFO_AT(networks_select_table.key_001e2280, 31920);
CELLULAR_INFO_AT(networks_select_table.key_001e22a0, 32176);
CELLULAR_INFO_AT(networks_select_table.key_001e70f0, 32432);
CELLULAR_INFO_AT(networks_select_table.key_001e70d0, 32688);
CELLULAR_INFO_AT(networks_select_table.key_001e70e0, 32944);
CELLULAR_INFO_AT(networks_select_table.key_001e7100, 33200);
CELLULAR_INFO_AT(networks_select_table.key_001e2290, 33460);
CELLULAR_INFO_AT(gnss_enable, 33464);
CELLULAR_INFO_AT(gnss_mode, 33468);
CELLULAR_INFO_AT(gnss_nmea_set, 33472);
CELLULAR_INFO_AT(key_80b60050, 33476);
CELLULAR_INFO_AT(group19_table.key_801e2301, 33480);
CELLULAR_INFO_AT(group19_table.key_80550080, 33484);
CELLULAR_INFO_AT(group19_table.key_801e2321, 33516);
CELLULAR_INFO_AT(group19_table.key_801e2311, 35564);
CELLULAR_INFO_AT(group19_table.key_801e5010, 37612);
CELLULAR_INFO_AT(usb_vendor_id, 37616);
CELLULAR_INFO_AT(usb_product_id, 37618);
CELLULAR_INFO_AT(sim_check_done, 37620);
CELLULAR_INFO_AT(key_8002f006, 37624);
CELLULAR_INFO_AT(key_001e41c0, 37628);
CELLULAR_INFO_AT(key_001e7db0, 37632);
CELLULAR_INFO_AT(key_001e7dc0, 37636);
CELLULAR_INFO_AT(key_001e7f30, 37640);
CELLULAR_INFO_AT(key_001e7f50, 37644);
CELLULAR_INFO_AT(key_001e7f20, 37648);
CELLULAR_INFO_AT(key_001e7f10, 37652);
CELLULAR_INFO_AT(key_001e7f40, 37656);
CELLULAR_INFO_AT(key_80550000, 37660);
CELLULAR_INFO_AT(key_80550010, 37664);
CELLULAR_INFO_AT(key_80550020, 37668);
CELLULAR_INFO_AT(key_801e9640, 37672);
CELLULAR_INFO_AT(key_80150100, 37676);

#undef CELLULAR_INFO_AT

#ifdef __cplusplus
}
#endif

#endif
