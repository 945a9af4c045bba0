// Resource and control identifiers, shared by the resource script and the
// code. Plain #defines only: windres reads this file too.
#pragma once

// Labels that the code never addresses.
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KESTRELVIEW_DIALOG 102
#define IDP_SOCKETS_INIT_FAILED 103
#define IDD_TCP_SETTINGS 104
#define IDD_PLAYER_INFO 105
#define IDD_LIVE_DATA 106
#define IDS_LIVE_DATA 107
#define IDS_REOPEN 108
#define IDD_REOPEN_COMPETITION 109
#define IDD_HILL 110
#define IDS_HILL 111
#define IDR_MAINFRAME 128
#define IDI_INDICATOR 134

// The system-menu items beside Close; system commands keep their low four
// bits for the system, so an item is compared with those masked off.
#define IDM_ABOUTBOX 0x0010
#define IDM_LIVE_DATA 0x0020
#define IDM_REOPEN 0x0030
#define IDM_HILL 0x0050

// Main window.
#define IDC_EXIT 1000
#define IDC_STANDINGS 1001
#define IDC_IMPORT 1002
#define IDC_SAVE_PROJECT 1003
#define IDC_LOAD_PROJECT 1004
#define IDC_TCP_SETTINGS 1005
#define IDC_WATCH 1006
#define IDC_RACE 1007
#define IDC_RUN2 1011
#define IDC_PAGE_COUNT 1013
#define IDC_RESULT_DIR 1014
#define IDC_SAVE_RESULT 1040
#define IDC_STATUS 1041
#define IDC_CURRENT_PLAYER 1042
#define IDC_SAVE_START 1043
#define IDC_SAVE_AS_LAST 1044
#define IDC_INDICATOR 1045
#define IDC_TITLER_STATE 1050
#define IDC_JOURNAL_MARK 1051

// The end-of-jump indicator's rectangle in dialog units: the template places
// the control with it and the code sizes the icon from it.
#define KV_INDICATOR_X 322
#define KV_INDICATOR_Y 7
#define KV_INDICATOR_WIDTH 18
#define KV_INDICATOR_HEIGHT 16

// TCP Settings.
#define IDC_IP_ADDRESS 1008
#define IDC_PORT 1009
#define IDC_RECONNECT 1049

// Hill.
#define IDC_HILL_RACE 1060
#define IDC_HILL_KPOINT 1061
#define IDC_HILL_METRE_POINTS 1062
#define IDC_HILL_NOTE 1063

// Live Data.
#define IDC_LIVE_PORT 1046
#define IDC_LIVE_ALLOW_OTHERS 1047
#define IDC_LIVE_STATUS 1048

// Reopen Competition.
#define IDC_REOPEN_LIST 1051

// Player Info: run 1 then run 2 for each pair.
#define IDC_PI_BIP 1015
#define IDC_PI_NAME 1016
#define IDC_PI_REGION 1017
#define IDC_PI_FLAG 1018
#define IDC_PI_POS 1019
#define IDC_PI_TCP_NAME 1020
#define IDC_PI_SPEED1 1021
#define IDC_PI_SPEED2 1022
#define IDC_PI_DISTANCE1 1023
#define IDC_PI_DISTANCE2 1024
#define IDC_PI_REFEREE1_RUN1 1025
#define IDC_PI_RANK1 1035
#define IDC_PI_RANK2 1036
#define IDC_PI_SCORE1 1037
#define IDC_PI_SCORE2 1039
#define IDC_PI_SELECT_AS_CURRENT 1044
