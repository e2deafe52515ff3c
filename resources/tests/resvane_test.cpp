// The resource library as the programs load it: a DLL found beside the
// program, read through the kit's module provider.
#include "platform/soui/app.h"

#include <gtest/gtest.h>

using namespace SOUI;

TEST(Resvane, LoadsAsTheKitsResourceLibrary)
{
    HMODULE dll = LoadLibraryW(L"Resvane.dll");
    ASSERT_NE(nullptr, dll) << "error " << GetLastError();
    SApplication app(nullptr, GetModuleHandleW(nullptr), L"SOUIHOST");
    SAutoRefPtr<SResProviderPE> pe;
    pe.Attach(new SResProviderPE);
    ASSERT_TRUE(pe->Init(dll));
    app.AddResProvider(pe, L"uidef:xml_init");

    EXPECT_EQ(SStringW(L"Leave the class now?"), app.GetResProviderMgr().GetString(L"@string/msgbox_exitClass"));
    SStringW name;
    name.Format(app.GetResProviderMgr().GetString(L"@string/captureSelect_screen_name_format"), L"1");
    EXPECT_EQ(SStringW(L"Screen 1"), name);
    EXPECT_NE(nullptr, app.GetSkinPool().GetSkin(L"skin_msgbox_button"));

    // the start-up's two documents: the message box template and the edit menu
    pugi::xml_document box;
    ASSERT_TRUE(app.LoadXmlDocument(box, L"XML_MESSAGEBOX", L"LAYOUT"));
    EXPECT_TRUE(app.SetMsgTemplate(box.child("SOUI")));
    pugi::xml_document menu;
    ASSERT_TRUE(app.LoadXmlDocument(menu, L"menu_editmenu", L"SMENU"));
    SRicheditMenuDef::getSingleton().SetMenuXml(menu.first_child().child("editmenu"));
    EXPECT_STREQ("Copy", SRicheditMenuDef::getSingleton().GetMenuXml().child("item").attribute("text").value());

    // every button name the message box fills is in the template
    for (const char* n : {"msgtext", "msgtitle", "msgicon", "button1st", "button2nd", "button3rd"}) {
        EXPECT_TRUE(box.child("SOUI").find_node([n](pugi::xml_node x) {
            return strcmp(x.attribute("name").value(), n) == 0;
        })) << n;
    }
    app.SetMsgTemplate(pugi::xml_node());
    FreeLibrary(dll);
}
