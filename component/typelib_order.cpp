// Rewrites the type library that widl compiled from Jotwick.idl so that _ILog lists its methods
// in a given order. widl lists methods in vtable order; hosts bind to the vtable slots and the
// dispatch identities, which are copied unchanged, while the listing order is what type library
// browsers show. Runs at build time (under Wine when cross-building).
// Usage: typelib_order IN.tlb OUT.tlb METHOD...
#include <windows.h>

#include <oleauto.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// Stops the program with a message when a call fails.
void Check(HRESULT result, const char* what) {
    // Only failure codes stop the program; a success code other than S_OK, such as S_FALSE,
    // passes. exit runs no destructors of local objects, so COM pointers still held are left to
    // the end of the process.
    if (FAILED(result)) {
        std::fprintf(stderr, "typelib_order: %s failed: 0x%08lx\n", what,
                     static_cast<unsigned long>(result));
        std::exit(1);
    }
}

// Takes the pointer by reference and clears it, so a second call, or a call on null, does nothing.
template <class T> void Release(T*& pointer) {
    if (pointer) pointer->Release();
    pointer = nullptr;
}

// GetDocumentation hands over ownership of the BSTR, so the text is copied and the BSTR freed
// here. A null name becomes an empty string.
std::wstring NameOf(ITypeInfo* info, MEMBERID id) {
    BSTR name = nullptr;
    Check(info->GetDocumentation(id, &name, nullptr, nullptr, nullptr), "GetDocumentation");
    std::wstring text = name ? name : L"";
    SysFreeString(name);
    return text;
}

// Copies the vtable half of the dual interface `source` into `target`, methods in `order`.
void CopyInterface(ITypeInfo* source, ICreateTypeInfo* target,
                   const std::vector<std::wstring>& order) {
    TYPEATTR* attributes = nullptr;
    Check(source->GetTypeAttr(&attributes), "GetTypeAttr");
    Check(target->SetGuid(attributes->guid), "SetGuid");
    Check(target->SetVersion(attributes->wMajorVerNum, attributes->wMinorVerNum), "SetVersion");
    // Copied out now because the attribute block must not be read after ReleaseTypeAttr.
    const WORD functions = attributes->cFuncs;
    const WORD flags = attributes->wTypeFlags;
    source->ReleaseTypeAttr(attributes);

    // A reference handle has meaning only within the type info that issued it. The base is
    // therefore resolved to an ITypeInfo first, and AddRefTypeInfo then issues a new handle for
    // the target.
    HREFTYPE baseReference = 0;
    ITypeInfo* base = nullptr;
    Check(source->GetRefTypeOfImplType(0, &baseReference), "GetRefTypeOfImplType");
    Check(source->GetRefTypeInfo(baseReference, &base), "GetRefTypeInfo");
    HREFTYPE reference = 0;
    Check(target->AddRefTypeInfo(base, &reference), "AddRefTypeInfo(base)");
    Check(target->AddImplType(0, reference), "AddImplType(base)");
    Release(base);
    Check(target->SetTypeFlags(flags), "SetTypeFlags(interface)");

    // The loop below copies only the methods it is asked for, so a short list would drop the
    // others silently. With the thirteen methods of _ILog, twelve names stop here.
    if (order.size() != functions) {
        std::fprintf(stderr, "typelib_order: %zu names for %u methods\n", order.size(), functions);
        std::exit(1);
    }
    // `placed` is a position in the target, `i` one in the source. If the source lists Save, Load
    // and the order is Load, Save, then Load is found at i = 1 and placed at 0, and Save is found
    // at i = 0 and placed at 1.
    UINT placed = 0;
    for (const std::wstring& wanted : order) {
        bool found = false;
        for (UINT i = 0; i < functions && !found; ++i) {
            FUNCDESC* function = nullptr;
            Check(source->GetFuncDesc(i, &function), "GetFuncDesc");
            if (NameOf(source, function->memid) == wanted) {
                found = true;
                // The vtable offset (oVft) and the dispatch identity travel unchanged.
                Check(target->AddFuncDesc(placed, function), "AddFuncDesc");
                // GetNames returns the method's name followed by those of its parameters, hence
                // the extra slot: GetTextData, with tag and result, needs three. Slots left
                // unfilled stay null, which SysFreeString accepts.
                std::vector<BSTR> names(function->cParams + 1u, nullptr);
                UINT count = 0;
                Check(source->GetNames(function->memid, names.data(),
                                       static_cast<UINT>(names.size()), &count),
                      "GetNames");
                // This names the function already at index `placed`, so it has to follow
                // AddFuncDesc.
                Check(target->SetFuncAndParamNames(placed, names.data(), count),
                      "SetFuncAndParamNames");
                for (BSTR name : names)
                    SysFreeString(name);
                ++placed;
            }
            source->ReleaseFuncDesc(function);
        }
        // The comparison is exact, case included: asking for "save" when the method is Save ends
        // here, before anything is saved.
        if (!found) {
            std::fprintf(stderr, "typelib_order: no method %ls\n", wanted.c_str());
            std::exit(1);
        }
    }
    Check(target->LayOut(), "LayOut(interface)");
}

// Copies the identity, version and flags of a type.
void CopyAttributes(ITypeInfo* source, ICreateTypeInfo* target) {
    TYPEATTR* attributes = nullptr;
    Check(source->GetTypeAttr(&attributes), "GetTypeAttr");
    Check(target->SetGuid(attributes->guid), "SetGuid");
    Check(target->SetVersion(attributes->wMajorVerNum, attributes->wMinorVerNum), "SetVersion");
    Check(target->SetTypeFlags(attributes->wTypeFlags), "SetTypeFlags");
    source->ReleaseTypeAttr(attributes);
}

} // namespace

// Returns 2 for wrong usage, 1 for a failed step and 0 once the new library is saved.
int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: typelib_order IN.tlb OUT.tlb METHOD...\n");
        return 2;
    }
    const std::vector<std::wstring> order(argv + 3, argv + argc);
    Check(CoInitialize(nullptr), "CoInitialize");

    ITypeLib* source = nullptr;
    // REGKIND_NONE loads the library without registering it, so a build leaves the registry alone.
    Check(LoadTypeLibEx(argv[1], REGKIND_NONE, &source), "LoadTypeLibEx");
    TLIBATTR* library = nullptr;
    Check(source->GetLibAttr(&library), "GetLibAttr");
    ICreateTypeLib2* target = nullptr;
    // The result is ignored because there may be no earlier output to delete.
    DeleteFileW(argv[2]);
    // Taking syskind from the source keeps the library's own target platform, whatever machine
    // runs this tool.
    Check(CreateTypeLib2(library->syskind, argv[2], &target), "CreateTypeLib2");
    Check(target->SetGuid(library->guid), "SetGuid(library)");
    Check(target->SetLcid(library->lcid), "SetLcid");
    Check(target->SetVersion(library->wMajorVerNum, library->wMinorVerNum), "SetVersion(library)");
    Check(target->SetLibFlags(library->wLibFlags), "SetLibFlags");
    source->ReleaseTLibAttr(library);
    BSTR libraryName = nullptr;
    // Index -1 asks for the library's own name rather than that of one of its entries.
    Check(source->GetDocumentation(-1, &libraryName, nullptr, nullptr, nullptr),
          "GetDocumentation");
    Check(target->SetName(libraryName), "SetName(library)");
    SysFreeString(libraryName);

    // The entries in their order; the interface comes first, as the others refer to it.
    ITypeInfo* createdInterface = nullptr;
    const UINT count = source->GetTypeInfoCount();
    for (UINT index = 0; index < count; ++index) {
        ITypeInfo* info = nullptr;
        Check(source->GetTypeInfo(index, &info), "GetTypeInfo");
        BSTR name = nullptr;
        Check(source->GetDocumentation(static_cast<INT>(index), &name, nullptr, nullptr, nullptr),
              "GetDocumentation(type)");
        TYPEATTR* attributes = nullptr;
        Check(info->GetTypeAttr(&attributes), "GetTypeAttr");
        // These copies outlive the attribute block. Of `alias` only vt is read later, so no
        // pointer into the released block is followed.
        const TYPEKIND kind = attributes->typekind;
        const bool dual = (attributes->wTypeFlags & TYPEFLAG_FDUAL) != 0;
        const TYPEDESC alias = attributes->tdescAlias;
        info->ReleaseTypeAttr(attributes);

        ICreateTypeInfo* created = nullptr;
        if (kind == TKIND_DISPATCH && dual) {
            ITypeInfo* vtable = nullptr;
            HREFTYPE reference = 0;
            // A dual interface is listed as its dispatch half; index -1 leads to the vtable half,
            // which holds the base interface and the slots that CopyInterface needs.
            Check(info->GetRefTypeOfImplType(-1, &reference), "GetRefTypeOfImplType(-1)");
            Check(info->GetRefTypeInfo(reference, &vtable), "GetRefTypeInfo(vtable)");
            Check(target->CreateTypeInfo(name, TKIND_INTERFACE, &created), "CreateTypeInfo");
            CopyInterface(vtable, created, order);
            Release(vtable);
            Release(createdInterface);
            // AddRefTypeInfo takes an ITypeInfo, not the ICreateTypeInfo in `created`. This
            // separate reference also keeps the interface usable for later entries after `created`
            // is released.
            Check(
                created->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&createdInterface)),
                "QueryInterface(ITypeInfo)");
        } else if (kind == TKIND_COCLASS && createdInterface) {
            Check(target->CreateTypeInfo(name, TKIND_COCLASS, &created), "CreateTypeInfo");
            CopyAttributes(info, created);
            // Only the implemented interface at index 0 is carried over, with its flags, such as
            // the one marking it as the default.
            INT implFlags = 0;
            Check(info->GetImplTypeFlags(0, &implFlags), "GetImplTypeFlags");
            HREFTYPE reference = 0;
            Check(created->AddRefTypeInfo(createdInterface, &reference), "AddRefTypeInfo(class)");
            Check(created->AddImplType(0, reference), "AddImplType(class)");
            Check(created->SetImplTypeFlags(0, implFlags), "SetImplTypeFlags");
            Check(created->LayOut(), "LayOut(class)");
            // Laying out marks the class dispatchable; keep the flags the IDL gave it.
            CopyAttributes(info, created);
        } else if (kind == TKIND_ALIAS && createdInterface && alias.vt == VT_USERDEFINED) {
            Check(target->CreateTypeInfo(name, TKIND_ALIAS, &created), "CreateTypeInfo");
            CopyAttributes(info, created);
            // The source's handle is no use in the new library, so the alias is pointed at the
            // copied interface through a handle issued to `created` itself.
            HREFTYPE reference = 0;
            Check(created->AddRefTypeInfo(createdInterface, &reference), "AddRefTypeInfo(alias)");
            TYPEDESC description{};
            description.vt = VT_USERDEFINED;
            description.hreftype = reference;
            Check(created->SetTypeDescAlias(&description), "SetTypeDescAlias");
            Check(created->LayOut(), "LayOut(alias)");
        } else {
            // Any other kind, or a class or alias listed before the interface, stops the run
            // rather than going missing from the output.
            std::fprintf(stderr, "typelib_order: cannot copy entry %ls\n", name);
            return 1;
        }
        SysFreeString(name);
        Release(created);
        Release(info);
    }
    Release(createdInterface);
    // Comes after every entry has been laid out, as this call writes the library to its file.
    Check(target->SaveAllChanges(), "SaveAllChanges");
    // The remaining COM pointers must go before CoUninitialize closes COM on this thread.
    Release(target);
    Release(source);
    CoUninitialize();
    return 0;
}
