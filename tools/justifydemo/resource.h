/*
 * resource.h - identifiers of justifydemo's resources and dialog controls.
 */
#ifndef JUSTIFYDEMO_RESOURCE_H
#define JUSTIFYDEMO_RESOURCE_H

/* icon and dialog */
#define IDI_JUSTIFYDEMO 100
#define IDD_JUSTIFYDEMO 100

/* controls of the dialog */
#define IDC_MULTILINE 1040
#define IDC_ES_LEFT 1056
#define IDC_ES_CENTER 1057
#define IDC_ES_RIGHT 1058
#define IDC_EDIT 1152

#endif /* JUSTIFYDEMO_RESOURCE_H */
