/*
 * resource.h - identifiers of keyrelay's resources and commands.
 */
#ifndef KEYRELAY_RESOURCE_H
#define KEYRELAY_RESOURCE_H

/* icon */
#define IDI_KEYRELAY 100

/* menu and accelerator table */
#define IDM_KEYRELAY 101
#define IDA_KEYRELAY 101

/* strings */
#define IDS_SHOWEDIT 110
#define IDS_HIDEEDIT 111
#define IDS_XLATACCELS 112
#define IDS_NOXLATACCELS 113

/* commands of the first popup; their texts are set at start */
#define IDM_EDITSHOWHIDE 200
#define IDM_ACCELXLAT 201
#define IDM_CLEARLOG 202
#define IDM_QUIT 203

/* commands of the accelerators and hot keys, each with a message box */
#define IDM_ONE 204
#define IDM_TWO 205
#define IDM_THREE 206
#define IDM_FOUR 207
#define IDM_FIVE 208
#define IDM_THIRTEEN 209
#define IDM_FOURTEEN 210
#define IDM_FIFTEEN 211

/* the items of the numbered popups */
#define IDM_ALPHA 220
#define IDM_BRAVO 221
#define IDM_CHARLIE 222
#define IDM_DELTA 223
#define IDM_ECHO 224
#define IDM_FOXTROT 225
#define IDM_GOLF 226
#define IDM_HOTEL 227
#define IDM_INDIA 228
#define IDM_JULIET 229
#define IDM_KILO 230
#define IDM_LIMA 231
#define IDM_MIKE 232
#define IDM_NOVEMBER 233
#define IDM_OSCAR 234
#define IDM_PAPA 235
#define IDM_QUEBEC 236

#endif /* KEYRELAY_RESOURCE_H */
