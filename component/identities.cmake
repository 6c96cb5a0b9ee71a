# The four identities of the component. They are fixed for good: hosts, registries and
# saved projects refer to them, so never change one. Everything else (the IDL, the C++
# code, the "_IID_ILOG" resource) is generated from here.
set(JOTWICK_LIBID "3F9A25B3-FC0D-4D05-A146-48862DAAC77F")             # library Jotwick
set(JOTWICK_CLSID_ILOG "653E83F5-3648-4E0C-B5BF-0426411BB987")        # class ILog
set(JOTWICK_IID_ILOG "E5A2049A-5289-4F76-B93B-1FC607A3653B")          # interface _ILog
set(JOTWICK_IID_ILOG_PREVIOUS "577F2911-8418-4C0A-9925-3905F47859B1") # its earlier edition, ILog___v0

# The type library's version and locale.
set(JOTWICK_TYPELIB_MAJOR 3)
set(JOTWICK_TYPELIB_MINOR 1)
set(JOTWICK_TYPELIB_LCID 0x409)

# The private assembly that registration-free hosts name in their application manifests: the
# name and the file's version (Jotwick.sxs.manifest, beside the DLL), for the build's bitness.
set(JOTWICK_ASSEMBLY_NAME "Jotwick.sxs")
set(JOTWICK_ASSEMBLY_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(JOTWICK_ASSEMBLY_ARCHITECTURE amd64)
else()
    set(JOTWICK_ASSEMBLY_ARCHITECTURE x86)
endif()
