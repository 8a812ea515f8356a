#pragma once
/* The calling contract of the OPC client library that links the line's PLC to the module. The library is
 * a separate shared object, loaded at run time from the host program's folder and reached only through
 * these C entry points, so that any client (the plant's OPC UA client, or the line simulator) can take
 * its place without rebuilding the module.
 *
 * Handles are 32-bit integers. A connection handle of -1 means that the connection failed; item handles
 * are positive. Operations that return a status return 0 on success. Names are null-terminated 8-bit
 * texts. Values travel as KvOpcValor: a tagged value like an OLE variant, texts as UTF-8. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KV_OPC_BIBLIOTECA "libwtclient.so"

enum KvOpcTipo {
    KV_OPC_VAZIO = 0,    /* no value */
    KV_OPC_NULO = 1,     /* null value */
    KV_OPC_INTEIRO = 2,  /* inteiro */
    KV_OPC_REAL = 3,     /* real */
    KV_OPC_TEXTO = 4,    /* texto (UTF-8, null-terminated) */
    KV_OPC_BOOLEANO = 5  /* inteiro: 0 false, anything else true */
};

#define KV_OPC_TAMANHO_TEXTO 256

typedef struct KvOpcValor {
    int32_t tipo;
    int32_t reservado;
    int64_t inteiro;
    double real;
    char texto[KV_OPC_TAMANHO_TEXTO];
} KvOpcValor;

typedef int32_t (*KvConnectOPC)(const char* maquina, const char* servidor, int32_t bufferizar);
typedef int32_t (*KvAddOPCGroup)(int32_t conexao, const char* grupo, int32_t* taxa, float* bandaMorta);
typedef int32_t (*KvNumberOfOPCItems)(int32_t conexao);
typedef int32_t (*KvGetOPCItemName)(int32_t conexao, int32_t indice, char* nome, int32_t tamanho);
typedef int32_t (*KvAddOPCItem)(int32_t conexao, int32_t grupo, const char* item);
typedef int32_t (*KvReadOPCItem)(int32_t conexao, int32_t grupo, int32_t item, KvOpcValor* valor,
                                 int64_t* horarioArquivo, int32_t* qualidade);
typedef int32_t (*KvConvertFileTimeToVBDate)(const int64_t* horarioArquivo, double* data);
typedef int32_t (*KvWriteOPCItem)(int32_t conexao, int32_t grupo, int32_t item, const KvOpcValor* valor,
                                  int32_t opcoes);
typedef int32_t (*KvRemoveOPCItem)(int32_t conexao, int32_t grupo, int32_t item);
typedef int32_t (*KvRemoveOPCGroup)(int32_t conexao, int32_t grupo);
typedef int32_t (*KvDisconnectOPC)(int32_t conexao);

#ifdef __cplusplus
}
#endif
