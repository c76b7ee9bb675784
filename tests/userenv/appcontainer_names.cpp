/*
 * appcontainer_names.cpp - the AppContainer names and their expected SID strings. Names that
 * differ only in letter case share one SID.
 */
#include "appcontainer_names.h"

#if defined(_WIN32)
#define W(s) L##s
#else
#define W(s) u##s
#endif

static const WCHAR SidA[] = W("S-1-15-2-3937069567-81109666-199193729-4036909440-616594969-3159470276-4124008600");
static const WCHAR SidTest[] = W("S-1-15-2-1980125950-1037672881-421768107-1949737198-2922275827-507320043-1582245000");
static const WCHAR SidCortana[] = W("S-1-15-2-1861897761-1695161497-2927542615-642690995-327840285-2659745135-2630312742");
static const WCHAR SidUmlaut[] = W("S-1-15-2-1180528735-971313865-473053020-43939126-3937226589-835963688-1208880440");

/* The lengths of the "Ab" rows and the storage they are built into. */
static const DWORD RepeatedLengths[] = { 27, 28, 31, 32, 59, 60, 63, 64 };
static WCHAR Repeated[8][APPCONTAINER_NAME_MAX + 1];

static AppContainerName Names[APPCONTAINER_NAME_ROWS] = {
    { W("a"), SidA },
    { W("A"), SidA },
    { W("test"), SidTest },
    { W("TEST"), SidTest },
    { W("Test"), SidTest },
    { W("test.app"), W("S-1-15-2-362878394-2413698015-1748633419-853110514-1881931786-344398737-3964070663") },
    { W("Microsoft.Windows.Cortana_cw5n1h2txyewy"), SidCortana },
    { W("microsoft.windows.cortana_cw5n1h2txyewy"), SidCortana },
    { W(" "), W("S-1-15-2-4213022598-793090713-4148984393-3602009588-1948215022-1390471081-538229841") },
    { W("a b"), W("S-1-15-2-2647426951-3122004733-2420991111-592833065-957374437-2057985451-1399199878") },
    { W("\u00e4\u00c4"), W("S-1-15-2-297628925-3929566818-2089327425-651482514-1113726981-3289096625-1596543063") },
    { W("\u00c4"), SidUmlaut },
    { W("\u00e4"), SidUmlaut },
    { Repeated[0], W("S-1-15-2-2383336824-103878090-148571191-1810237367-1257544369-3452035857-2314129229") },
    { Repeated[1], W("S-1-15-2-2988140197-2504585876-309928769-3122557067-1719310861-2971299860-2963535077") },
    { Repeated[2], W("S-1-15-2-2012558806-48246290-3643997954-137182233-2819636818-1233830670-3926477864") },
    { Repeated[3], W("S-1-15-2-4148675217-1703392543-2637484000-2849704302-3160562491-1568474383-1451553202") },
    { Repeated[4], W("S-1-15-2-746820646-3712017789-454735835-1848722995-630847543-2974573189-1611200027") },
    { Repeated[5], W("S-1-15-2-2075153259-2086961297-3539082815-3759905439-3156658434-2472754242-593592412") },
    { Repeated[6], W("S-1-15-2-1487077160-1543981943-2175825566-64767609-2177487474-751487326-852135361") },
    { Repeated[7], W("S-1-15-2-3878587808-3641748430-4201452425-324436599-4027560868-2910771926-2483406025") },
};

const AppContainerName *AppContainerNames(void)
{
    for (DWORD row = 0; row < 8; row++)
    {
        DWORD length = RepeatedLengths[row];
        for (DWORD i = 0; i < length; i++) Repeated[row][i] = i % 2 ? 'b' : 'A';
        Repeated[row][length] = 0;
    }
    return Names;
}
