-- Plant database schema for the embedded engine.
--
-- Every server table SCHEMA.NAME lives here as schema__name (lower case). Declared types are the
-- server's own (NUMBER, VARCHAR2, DATE, CLOB, BLOB): the engine reports NUMBER as a float, VARCHAR2
-- and CLOB as text and DATE as a date-time (days since 30/12/1899, the fraction being the time of day).
-- The script is idempotent; run it on every open. Changes that alter existing tables go into a
-- migration step keyed by the schema version kept in kv_setting (see schema.cpp).
--
-- Foreign keys only tie master data together (orders and their items, layouts and their records,
-- workstation and its scale items, lines and their users and processes). Event rows, box lots,
-- pre-labels and separation lots carry no foreign keys: the line writes them for whatever the reader
-- delivered, and the checks that refuse a box are the module's, not the server's.

------------------------------------------------------------------------------------------------------
-- KAVRO: session, configuration, helpers
------------------------------------------------------------------------------------------------------

-- Session hand-over rows that the host leaves for the module ("*BDE*" + parameter name).
CREATE TABLE IF NOT EXISTS kavro__kavro_session (
  name      VARCHAR2(100) NOT NULL,
  c_value   VARCHAR2(4000),
  n_value   NUMBER
);
CREATE INDEX IF NOT EXISTS kavro__kavro_session_name ON kavro__kavro_session (name);

-- The ERP's configuration: one row, one column per setting.
CREATE TABLE IF NOT EXISTS kavro__config_kavro (
  id_config_kavro     NUMBER(10) PRIMARY KEY,
  utiliza_rendimento  NUMBER(1),
  nome_instalacao     VARCHAR2(100)
);

-- Lists of keys for IN clauses. Texts written into NUMERO and DATA are converted with the session's
-- NLS settings by the implicit-conversion triggers (schema.cpp), as the server does.
CREATE TABLE IF NOT EXISTS kavro__clausula_in (
  chave     NUMBER(10) NOT NULL,
  numero    NUMBER,
  data      DATE,
  caracter  VARCHAR2(4000)
);
CREATE INDEX IF NOT EXISTS kavro__clausula_in_chave ON kavro__clausula_in (chave, numero);

-- Companies a database user may see. The table keeps one row per user and company;
-- kavro.empresas_permitidas is the view of the connected user's rows (see views below).
CREATE TABLE IF NOT EXISTS kavro__empresa_usuario (
  usuario         VARCHAR2(30) NOT NULL,
  codigo_empresa  NUMBER(10) NOT NULL,
  PRIMARY KEY (usuario, codigo_empresa)
);

------------------------------------------------------------------------------------------------------
-- KAVRO_FIS: companies, accounting inconsistencies
------------------------------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS kavro_fis__empresa (
  codigo_empresa  NUMBER(10) PRIMARY KEY,
  razao_social    VARCHAR2(100) NOT NULL,
  nome_fantasia   VARCHAR2(60),
  cnpj            VARCHAR2(18),
  cidade          VARCHAR2(60),
  uf              VARCHAR2(2),
  sif             NUMBER(10),
  logotipo        BLOB
);

-- The inconsistencies of the last failed on-line accounting, as the error window lists them.
CREATE TABLE IF NOT EXISTS kavro_fis__inconsistencia_contabilizacao (
  codigo_empresa  NUMBER(10),
  data            DATE,
  chave           VARCHAR2(100),
  especie         VARCHAR2(10),
  documento       VARCHAR2(60),
  descricao_erro  VARCHAR2(4000)
);

-- Inconsistencies found by the accounting of a user's session and not yet recorded
-- (grava_inconsistencia moves them to kavro_fis.inconsistencia_contabilizacao).
CREATE TABLE IF NOT EXISTS kavro_fis__inconsistencia_pendente (
  usuario         VARCHAR2(30) NOT NULL,
  codigo_empresa  NUMBER(10),
  data            DATE,
  chave           VARCHAR2(100),
  especie         VARCHAR2(10),
  documento       VARCHAR2(60),
  descricao_erro  VARCHAR2(4000)
);
CREATE INDEX IF NOT EXISTS kavro_fis__inconsistencia_pendente_usu ON kavro_fis__inconsistencia_pendente (usuario);

------------------------------------------------------------------------------------------------------
-- KAVRO_MAT: materials, movement types
------------------------------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS kavro_mat__tipo_movimentacao (
  codigo_tipo_movimentacao  NUMBER(10) PRIMARY KEY,
  descricao                 VARCHAR2(60),
  codigo_especie            VARCHAR2(10)
);

CREATE TABLE IF NOT EXISTS kavro_mat__material (
  codigo_material      NUMBER(10) PRIMARY KEY,
  descricao            VARCHAR2(100),
  codigo_almoxarifado  NUMBER(10),
  id_layout_exp        NUMBER(10)
);

------------------------------------------------------------------------------------------------------
-- KAVRO_VEN: products, packaging, label layouts, sales orders
------------------------------------------------------------------------------------------------------

-- Product lines; origem: P production, E, M, I, T as the production lines' process types map them.
CREATE TABLE IF NOT EXISTS kavro_ven__linha (
  sequencial_linha  NUMBER(10) PRIMARY KEY,
  descricao         VARCHAR2(60),
  origem            VARCHAR2(2)
);

CREATE TABLE IF NOT EXISTS kavro_ven__embalagem (
  id_embalagem                NUMBER(10) PRIMARY KEY,
  descricao                   VARCHAR2(60),
  peso                        NUMBER,          -- kg of one packaging
  utiliza_embalagem_plastica  NUMBER(1) DEFAULT 0,
  peso_embalagem_plastica     NUMBER           -- kg of the plastic inner packaging
);

CREATE TABLE IF NOT EXISTS kavro_ven__produto (
  sequencial_produto           NUMBER(10) PRIMARY KEY,
  codigo_produto               VARCHAR2(20) NOT NULL,
  descricao                    VARCHAR2(100),
  codigo_empresa               NUMBER(10),
  sequencial_linha             NUMBER(10),
  codigo_material              NUMBER(10),
  id_embalagem                 NUMBER(10),     -- outer packaging (box)
  embalagem_individual         NUMBER(10),     -- packaging of each piece (kavro_ven.embalagem), may be null
  embalagem_coletiva           NUMBER(10),
  quantidade_embalagem         NUMBER,
  tara_producao                NUMBER DEFAULT 0,
  peso_liquido                 NUMBER,         -- standard net weight of a box (kg)
  peso_bruto                   NUMBER,         -- standard gross weight of a box (kg)
  permite_peso_padrao          NUMBER(1) DEFAULT 0,
  tipo_peso_padrao             VARCHAR2(1),    -- 'V' variable standard weight
  variacao_peso_padrao_minimo  NUMBER,
  variacao_peso_padrao_maximo  NUMBER,
  tipo_classificacao           VARCHAR2(3),    -- 'CCO' carcass products
  utiliza_gancheira            NUMBER(1) DEFAULT 0,
  tara_gancheira               NUMBER,
  tara_carretilha              NUMBER,
  dias_validade                NUMBER(5),
  dias_congelamento            NUMBER(5),
  calcula_validade_sobre       VARCHAR2(1),    -- 'E' label date (or null), 'A' slaughter date
  id_grupo_materia_prima       NUMBER(10),
  unidade                      VARCHAR2(3),
  ativo                        NUMBER(1) DEFAULT 1,
  gtin                         VARCHAR2(14)    -- GTIN-14 of the product's box (GS1 code of the box label)
);
CREATE UNIQUE INDEX IF NOT EXISTS kavro_ven__produto_codigo ON kavro_ven__produto (codigo_produto);

-- Label layouts: ZPL templates (novo_layout = 1) or record layouts (records and fields below).
CREATE TABLE IF NOT EXISTS kavro_ven__layout_exp (
  id_layout_exp            NUMBER(10) PRIMARY KEY,
  descricao                VARCHAR2(100),
  prefixo                  VARCHAR2(20),
  extensao                 VARCHAR2(10),
  tipo                     VARCHAR2(2),
  id_idioma                NUMBER(10),
  sql                      CLOB,
  ativo                    NUMBER(1) DEFAULT 1,
  novo_layout              NUMBER(1) DEFAULT 0,
  layout_etiqueta          CLOB,             -- ZPL for 203 dpi
  layout_etiqueta_300dpi   CLOB,
  layout_etiqueta_600dpi   CLOB,
  data_utilizacao          DATE              -- last print (pkg_layout_exp.setar_data_utilizacao)
);

CREATE TABLE IF NOT EXISTS kavro_ven__layout_exp_registro (
  id_layout_exp_registro  NUMBER(10) PRIMARY KEY,
  id_layout_exp           NUMBER(10) NOT NULL REFERENCES kavro_ven__layout_exp (id_layout_exp) ON DELETE CASCADE,
  ordem                   NUMBER(5) NOT NULL,
  fixo                    NUMBER(1) DEFAULT 0
);
CREATE INDEX IF NOT EXISTS kavro_ven__layout_exp_registro_lay ON kavro_ven__layout_exp_registro (id_layout_exp, ordem);

CREATE TABLE IF NOT EXISTS kavro_ven__layout_exp_campo (
  id_layout_exp_campo     NUMBER(10) PRIMARY KEY,
  id_layout_exp_registro  NUMBER(10) NOT NULL REFERENCES kavro_ven__layout_exp_registro (id_layout_exp_registro) ON DELETE CASCADE,
  ordem                   NUMBER(5) NOT NULL,
  tipo                    VARCHAR2(1),      -- 'V' column value, 'U' hexadecimal UTF-16 value, else constant
  formato                 VARCHAR2(60),
  tamanho                 NUMBER(5),
  conteudo                VARCHAR2(4000),
  nome                    VARCHAR2(60),
  elimina_espaco_vazio    NUMBER(1) DEFAULT 0
);
CREATE INDEX IF NOT EXISTS kavro_ven__layout_exp_campo_reg ON kavro_ven__layout_exp_campo (id_layout_exp_registro, ordem);

CREATE TABLE IF NOT EXISTS kavro_ven__ordem_venda (
  id_ordem_venda    NUMBER(10) PRIMARY KEY,
  codigo_empresa    NUMBER(10),
  codigo_cliente    NUMBER(10),
  id_destino_abate  NUMBER(10),
  data_emissao      DATE,
  situacao          VARCHAR2(1)
);

------------------------------------------------------------------------------------------------------
-- KAVRO_PEC: slaughter
------------------------------------------------------------------------------------------------------

CREATE TABLE IF NOT EXISTS kavro_pec__parametros (
  codigo_empresa  NUMBER(10) PRIMARY KEY,
  habilitado_ue   NUMBER(1) DEFAULT 0
);

-- Slaughter destinations, with their separation-lot and sampling rules.
CREATE TABLE IF NOT EXISTS kavro_pec__destino_abate (
  id_destino_abate             NUMBER(10) PRIMARY KEY,
  descricao                    VARCHAR2(60),
  sigla                        VARCHAR2(10),
  mercado_interno              NUMBER(1) DEFAULT 0,
  tipo_destino                 VARCHAR2(1),     -- 'D' domestic, 'E' export
  modelo_rastreabilidade       VARCHAR2(1),     -- 'N', 'S', 'B'
  utiliza_controle_peca        NUMBER(1) DEFAULT 0,
  data_producao_data_abate     NUMBER(1) DEFAULT 0,
  exige_etiqueta_interna       NUMBER(1) DEFAULT 0,
  utiliza_separacao_lote       NUMBER(1) DEFAULT 0,
  controle_lote_por_op         NUMBER(1) DEFAULT 0,
  qtde_maxima_kg_lote          NUMBER,
  tempo_parada_lote            NUMBER,          -- days
  utiliza_coleta_lote          NUMBER(1) DEFAULT 0,
  coleta_primeira_caixa_lote   NUMBER(1) DEFAULT 0,
  coleta_ultima_caixa_lote     NUMBER(1) DEFAULT 0,
  coleta_aleatoria_caixa_lote  NUMBER(1) DEFAULT 0,
  qtde_caixa_coleta_lote       NUMBER(5) DEFAULT 0,
  formatacao_lote              VARCHAR2(30),    -- see pkg_lote_separacao.etiqueta_lote
  id_familia                   NUMBER(10)
);

CREATE TABLE IF NOT EXISTS kavro_pec__ordem_compra_gado (
  id_ordem_compra_gado  NUMBER(10) PRIMARY KEY,
  codigo_empresa        NUMBER(10),
  data_compra           DATE,
  fornecedor            VARCHAR2(100)
);

CREATE TABLE IF NOT EXISTS kavro_pec__lote_abate (
  id_lote_abate         NUMBER(10) PRIMARY KEY,
  id_ordem_compra_gado  NUMBER(10),
  codigo_empresa        NUMBER(10),
  data_abate            DATE,
  quantidade_cabecas    NUMBER(10)
);

-- Carcass weighings; resultado_classificacao 'EX', 'NR', ...
CREATE TABLE IF NOT EXISTS kavro_pec__carcaca_pesagem (
  id_carcaca_pesagem       NUMBER(15) PRIMARY KEY,
  id_lote_abate            NUMBER(10),
  codigo_empresa           NUMBER(10),
  data_abate               DATE,
  id_item_tabela_pcp       NUMBER(10),
  id_linha_producao        NUMBER(10),
  resultado_classificacao  VARCHAR2(2),
  peso                     NUMBER
);
CREATE INDEX IF NOT EXISTS kavro_pec__carcaca_pesagem_item ON kavro_pec__carcaca_pesagem (id_item_tabela_pcp, data_abate);

-- Slaughter register (badge of the carcass and whether its label was printed).
CREATE TABLE IF NOT EXISTS kavro_pec__registro_abate (
  id_registro_abate    NUMBER(15) PRIMARY KEY,
  codigo_empresa       NUMBER(10),
  data_abate           DATE,
  cracha               VARCHAR2(20),
  id_lote_abate        NUMBER(10),
  imprimiu             NUMBER(1) DEFAULT 0,
  segunda_via          NUMBER(1) DEFAULT 0,
  usuario_segunda_via  VARCHAR2(30)
);

-- Deboning weighings, reached through the production order (kavro_pcp.ordem_producao).
CREATE TABLE IF NOT EXISTS kavro_pec__pesagem_desossa (
  id_pesagem_desossa  NUMBER(15) PRIMARY KEY,
  id_ordem_producao   NUMBER(10),
  sequencial_produto  NUMBER(10),
  data_pesagem        DATE,
  peso                NUMBER,
  quantidade          NUMBER
);
CREATE INDEX IF NOT EXISTS kavro_pec__pesagem_desossa_op ON kavro_pec__pesagem_desossa (id_ordem_producao);

------------------------------------------------------------------------------------------------------
-- KAVRO_PCP: production
------------------------------------------------------------------------------------------------------

-- Production parameters of a company.
CREATE TABLE IF NOT EXISTS kavro_pcp__parametros (
  codigo_empresa                NUMBER(10) PRIMARY KEY,
  producao                      NUMBER(10),   -- movement type of production
  reprocessamento               NUMBER(10),
  reclassificacao               NUMBER(10),
  miudos                        NUMBER(10),
  desossa                       NUMBER(10),
  hora_inicio_dia               DATE,         -- only the time of day counts (to_char(...,'HH24:MI'))
  atualiza_tara_embalagem       NUMBER(1) DEFAULT 0,
  informar_layout_reprocesso    NUMBER(1) DEFAULT 0,
  impressao_automatica_producao NUMBER(1) DEFAULT 0,
  impressao_automatica_miudos   NUMBER(1) DEFAULT 0,
  impressao_automatica_tendal   NUMBER(1) DEFAULT 0,
  sql_carne_com_osso            CLOB,
  utiliza_estocagem_producao    NUMBER(1) DEFAULT 0,
  utiliza_estocagem_miudos      NUMBER(1) DEFAULT 0,
  tipo_mov_industrializado      NUMBER(10),
  tara_carretilha               NUMBER,
  tara_gancheira                NUMBER,
  desmontar_pallet_ler_etq_exp  NUMBER(1) DEFAULT 0,
  imprime_lote_abate_testeira   NUMBER(1) DEFAULT 0,
  utiliza_controle_paradas      NUMBER(1) DEFAULT 0,
  id_motivo_estorno             NUMBER(10),
  id_tabela_pcp                 NUMBER(10),   -- the company's default production order
  utiliza_controle_producao     NUMBER(1) DEFAULT 0
);

-- Box-number parameters of a company.
CREATE TABLE IF NOT EXISTS kavro_pcp__parametro_numero_etiqueta (
  codigo_empresa        NUMBER(10) PRIMARY KEY,
  formato_numero_caixa  VARCHAR2(30),
  imprime_empresa       NUMBER(1) DEFAULT 0
);

-- Lot parameters of order items (operacao 'RP' reprocess, 'RC' reclassification, ...).
CREATE TABLE IF NOT EXISTS kavro_pcp__parametro_lote (
  id_parametro_lote  NUMBER(10) PRIMARY KEY,
  codigo_empresa     NUMBER(10),
  descricao          VARCHAR2(60),
  operacao           VARCHAR2(2)
);

CREATE TABLE IF NOT EXISTS kavro_pcp__linha_producao (
  id_linha_producao               NUMBER(10) PRIMARY KEY,
  codigo_empresa                  NUMBER(10) NOT NULL,
  descricao                       VARCHAR2(100) NOT NULL,
  ativa                           NUMBER(1) DEFAULT 1,
  codigo_almoxarifado_producao    NUMBER(10),
  fornecedor_esteira_automat      VARCHAR2(30),   -- 'Tarvo': the conveyor supplier's PLC
  utiliza_esteira_automatizada    NUMBER(1) DEFAULT 0,
  id_layout_pre_etq_produto       NUMBER(10),
  id_layout_pre_etq_quantidade    NUMBER(10),
  tipo_processo                   VARCHAR2(2),    -- 'D', 'E', 'M', 'I', 'T', 'RE', ...
  codigo_fabrica                  VARCHAR2(10),
  desativar_controle_pc_produz    NUMBER(1) DEFAULT 0,
  permite_selecionar_op           NUMBER(1) DEFAULT 0,
  lote_abate_etiqueta_op_destino  NUMBER(1) DEFAULT 0,
  informar_qtde_pecas             NUMBER(1) DEFAULT 0,
  possui_etapas_producao          NUMBER(1) DEFAULT 0,
  localiza_op_said_prod_codbarra  NUMBER(1) DEFAULT 0,
  identifica_produto_produzir     NUMBER(1) DEFAULT 0,
  permite_alt_dt_impres_sd_prd    NUMBER(1) DEFAULT 0,
  id_layout_etq_entrada_desossa   NUMBER(10),
  id_layout_pre_etq_erro          NUMBER(10),
  imprime_etiqueta_erro           NUMBER(1) DEFAULT 0,
  timeout_pesagem                 NUMBER(10)      -- weighing window (ms)
);

-- Database users allowed to run a line (upper case, as USER gives them).
CREATE TABLE IF NOT EXISTS kavro_pcp__usuario_linha_producao (
  id_linha_producao  NUMBER(10) NOT NULL REFERENCES kavro_pcp__linha_producao (id_linha_producao) ON DELETE CASCADE,
  usuario            VARCHAR2(30) NOT NULL,
  PRIMARY KEY (id_linha_producao, usuario)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__usuario_linha_producao_usu ON kavro_pcp__usuario_linha_producao (usuario);

CREATE TABLE IF NOT EXISTS kavro_pcp__processo (
  id_processo  NUMBER(10) PRIMARY KEY,
  descricao    VARCHAR2(100) NOT NULL,
  ativo        NUMBER(1) DEFAULT 1
);

-- Processes of a line; pesagem_entrada / pesagem_saida 'A' automatic, 'M' manual.
CREATE TABLE IF NOT EXISTS kavro_pcp__linha_producao_processo (
  id_linha_producao_processo  NUMBER(10) PRIMARY KEY,
  id_linha_producao           NUMBER(10) NOT NULL REFERENCES kavro_pcp__linha_producao (id_linha_producao) ON DELETE CASCADE,
  id_processo                 NUMBER(10) NOT NULL REFERENCES kavro_pcp__processo (id_processo),
  sequencia                   NUMBER(5),
  pesagem_entrada             VARCHAR2(1),
  pesagem_saida               VARCHAR2(1),
  agrupar                     VARCHAR2(20),
  imprimir_etiqueta           NUMBER(1) DEFAULT 0,
  codigo_almoxarifado         NUMBER(10)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__linha_producao_processo_lin ON kavro_pcp__linha_producao_processo (id_linha_producao, sequencia);

-- Shifts; an order tied to a shift is visible only while the shift runs (pkg_linha_producao.visualizaOpTurno).
CREATE TABLE IF NOT EXISTS kavro_pcp__turno (
  id_turno     NUMBER(10) PRIMARY KEY,
  descricao    VARCHAR2(60),
  hora_inicio  VARCHAR2(5) NOT NULL,   -- 'HH24:MI'
  hora_fim     VARCHAR2(5) NOT NULL    -- 'HH24:MI'; before hora_inicio when the shift crosses midnight
);

-- Production orders.
CREATE TABLE IF NOT EXISTS kavro_pcp__tabela_pcp (
  id_tabela_pcp      NUMBER(10) PRIMARY KEY,
  codigo_empresa     NUMBER(10),
  id_linha_producao  NUMBER(10),
  descricao          VARCHAR2(100),
  data_programacao   DATE,           -- null: a generic order
  prioridade         NUMBER(5),
  situacao           VARCHAR2(1),    -- 'A' open, 'C' concluded, 'P' paused
  operacao           VARCHAR2(2),    -- 'P' production, 'RP', 'RC', 'RE', ...
  id_ordem_venda     NUMBER(10),
  id_turno           NUMBER(10),     -- null: visible in every shift
  data_criacao       DATE
);
CREATE INDEX IF NOT EXISTS kavro_pcp__tabela_pcp_linha ON kavro_pcp__tabela_pcp (id_linha_producao, situacao, data_programacao);

-- Items of production orders.
CREATE TABLE IF NOT EXISTS kavro_pcp__item_tabela_pcp (
  id_item_tabela_pcp             NUMBER(10) PRIMARY KEY,
  id_tabela_pcp                  NUMBER(10) NOT NULL REFERENCES kavro_pcp__tabela_pcp (id_tabela_pcp) ON DELETE CASCADE,
  sequencial_produto             NUMBER(10) NOT NULL,
  situacao                       VARCHAR2(1) DEFAULT 'A',
  prioridade_producao            NUMBER(5),
  quantidade_produzir            NUMBER,
  quantidade_produzida           NUMBER DEFAULT 0,
  percentual_tolerancia          NUMBER DEFAULT 0,
  tipo_unidade_medida            VARCHAR2(1),     -- 'P' weight (kg), 'U' units (boxes); null counts as 'U'
  id_processo                    NUMBER(10),
  origem                         VARCHAR2(2),
  id_idioma                      NUMBER(10),
  id_layout_exp                  NUMBER(10),
  id_layout_exp_reprocesso       NUMBER(10),
  tara_ordem_producao            NUMBER DEFAULT 0,
  tara_embalagem                 NUMBER,
  fator_rastreabilidade_desossa  NUMBER,
  data_producao                  DATE,
  data_abate                     DATE,
  data_etiqueta                  DATE,
  dias_validade                  NUMBER(5),
  dias_congelamento              NUMBER(5),
  qtd_minima_pecas               NUMBER(5),
  qtd_maxima_pecas               NUMBER(5),
  limite_minimo_peso             NUMBER,
  limite_maximo_peso             NUMBER,
  sexo                           VARCHAR2(1),
  id_parametro_lote              NUMBER(10),
  numero_lote                    VARCHAR2(20),
  id_ordem_venda                 NUMBER(10),
  imprime_etiqueta_pallet        NUMBER(1) DEFAULT 0,
  id_layout_etiqueta_pallet      NUMBER(10),
  quantidade_produzida_pallet    NUMBER,
  unidade_produzida_pallet       VARCHAR2(1),
  enderecar_automaticamente      NUMBER(1),
  id_endereco_almoxarifado       NUMBER(10),
  pallet_distinto                NUMBER(1) DEFAULT 0
);
CREATE INDEX IF NOT EXISTS kavro_pcp__item_tabela_pcp_op ON kavro_pcp__item_tabela_pcp (id_tabela_pcp, sequencial_produto);
CREATE INDEX IF NOT EXISTS kavro_pcp__item_tabela_pcp_prod ON kavro_pcp__item_tabela_pcp (sequencial_produto);

-- Run history of orders: a row per run; data_fim null while it runs. situacao 'A', 'S', 'P', ...
CREATE TABLE IF NOT EXISTS kavro_pcp__historico_horas_tabela_pcp (
  id_historico_horas_tabela_pcp  NUMBER(10) PRIMARY KEY,
  id_tabela_pcp                  NUMBER(10) NOT NULL,
  data_inicio                    DATE,
  data_fim                       DATE,
  situacao                       VARCHAR2(1),
  usuario                        VARCHAR2(30)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__historico_horas_tabela_pcp_op ON kavro_pcp__historico_horas_tabela_pcp (id_tabela_pcp, data_inicio);

-- Production orders of the deboning (ties the deboning weighings to an order).
CREATE TABLE IF NOT EXISTS kavro_pcp__ordem_producao (
  id_ordem_producao  NUMBER(10) PRIMARY KEY,
  id_tabela_pcp      NUMBER(10),
  id_linha_producao  NUMBER(10),
  codigo_empresa     NUMBER(10),
  data_producao      DATE
);
CREATE INDEX IF NOT EXISTS kavro_pcp__ordem_producao_op ON kavro_pcp__ordem_producao (id_tabela_pcp);

-- Raw materials of a product group.
CREATE TABLE IF NOT EXISTS kavro_pcp__grupo_materia_prima (
  id_grupo_materia_prima  NUMBER(10) NOT NULL,
  sequencial_produto      NUMBER(10) NOT NULL,
  descricao               VARCHAR2(60),
  PRIMARY KEY (id_grupo_materia_prima, sequencial_produto)
);

-- Groups whose production a product's composition draws on.
CREATE TABLE IF NOT EXISTS kavro_pcp__familia_composicao_produto (
  id_familia_composicao   NUMBER(10) PRIMARY KEY,
  sequencial_produto      NUMBER(10) NOT NULL,
  id_grupo_materia_prima  NUMBER(10) NOT NULL
);
CREATE INDEX IF NOT EXISTS kavro_pcp__familia_composicao_produto_p ON kavro_pcp__familia_composicao_produto (sequencial_produto);

-- Scale models.
CREATE TABLE IF NOT EXISTS kavro_pcp__balanca (
  id_balanca                  NUMBER(10) PRIMARY KEY,
  descricao                   VARCHAR2(60),
  nome_modelo_balanca         VARCHAR2(60),
  rotina                      VARCHAR2(1),     -- 'G' generic string parser
  forma_envio_peso            NUMBER(1),
  posicao_inicio_seq_pesagem  NUMBER(5),
  tamanho_seq_pesagem         NUMBER(5)
);

-- Workstation peripherals: one row per workstation and company (scale defaults, readers, printers,
-- PLC tags, printer resolution).
CREATE TABLE IF NOT EXISTS kavro_pcp__parametro_balanca (
  id_parametro_balanca            NUMBER(10) PRIMARY KEY,
  codigo_empresa                  NUMBER(10) NOT NULL,
  estacao                         VARCHAR2(60) NOT NULL,
  balanca                         VARCHAR2(60),
  armazena_buffer                 NUMBER(1),
  porta                           VARCHAR2(60),
  sleep                           NUMBER(10),
  caracter_estab                  VARCHAR2(5),
  caracter_zerada                 VARCHAR2(5),
  mascara_string_peso             VARCHAR2(60),
  utiliza_estabilizacao_balanca   NUMBER(1),
  utiliza_estabilizacao_balancao  NUMBER(1),
  tamanho_string                  NUMBER(5),
  numero_decimais                 NUMBER(5),
  inicio_string                   NUMBER(5),
  fim_string                      NUMBER(5),
  posicoes_peso                   NUMBER(5),
  posicoes_estab                  NUMBER(5),
  quantidade_verificacao_peso     NUMBER(5),
  variacao_verificacao_peso       NUMBER,
  bits_segundos                   NUMBER(10),
  bits_dados                      NUMBER(2),
  bits_parada                     NUMBER,
  paridade                        VARCHAR2(10),
  controle_fluxo                  VARCHAR2(10),
  intervalo_peso                  NUMBER(10),
  casas_decimais_arredonda_peso   NUMBER(2),
  porta_leitor                    VARCHAR2(60),
  tipo_leitor                     VARCHAR2(20),
  string_inicio_leitor            VARCHAR2(20),
  string_fim_leitor               VARCHAR2(20),
  bits_segundos_leitor            NUMBER(10),
  bits_dados_leitor               NUMBER(2),
  bits_parada_leitor              NUMBER,
  paridade_leitor                 VARCHAR2(10),
  controle_fluxo_leitor           VARCHAR2(10),
  enviar_feedback_leitor_serial   NUMBER(1),
  ativa_leitor_2                  NUMBER(1),
  porta_leitor_2                  VARCHAR2(60),
  tipo_leitor_2                   VARCHAR2(20),
  string_inicio_leitor_2          VARCHAR2(20),
  string_fim_leitor_2             VARCHAR2(20),
  bits_segundos_leitor_2          NUMBER(10),
  bits_dados_leitor_2             NUMBER(2),
  bits_parada_leitor_2            NUMBER,
  paridade_leitor_2               VARCHAR2(10),
  controle_fluxo_leitor_2         VARCHAR2(10),
  env_feedback_leitor_serial_2    NUMBER(1),
  tamanho_string_leitor_2         NUMBER(5),
  utiliza_leitor_ph               NUMBER(1),
  porta_leitor_ph                 VARCHAR2(60),
  tipo_leitor_ph                  VARCHAR2(20),
  bits_segundos_leitor_ph         NUMBER(10),
  bits_dados_leitor_ph            NUMBER(2),
  bits_parada_leitor_ph           NUMBER,
  paridade_leitor_ph              VARCHAR2(10),
  controle_fluxo_leitor_ph        VARCHAR2(10),
  string_inicio_leitor_ph         VARCHAR2(20),
  string_fim_leitor_ph            VARCHAR2(20),
  tamanho_medicao_ph              NUMBER(5),
  posicao_inicio_medicao_ph       NUMBER(5),
  numero_decimais_medicao_ph      NUMBER(2),
  tamanho_string_leitor_ph        NUMBER(5),
  usa_spool_impressao_etiqueta    NUMBER(1),
  terminal_sem_porta_serial       NUMBER(1) DEFAULT 0,
  utiliza_rfid                    NUMBER(1),
  equip_clas_utiliza              NUMBER(1),
  equip_clas_confirmacao_auto     NUMBER(1),
  equip_clas_carc_ini_str         VARCHAR2(20),
  equip_clas_carc_fim_str         VARCHAR2(20),
  equip_clas_porta                VARCHAR2(60),
  equip_clas_bits_segundos        NUMBER(10),
  equip_clas_bits_dados           NUMBER(2),
  equip_clas_bits_parada          NUMBER,
  equip_clas_paridade             VARCHAR2(10),
  equip_clas_controle_fluxo       VARCHAR2(10),
  equip_clas_inicio_toucinho      NUMBER(5),
  equip_clas_tamanho_toucinho     NUMBER(5),
  equip_clas_inicio_lombo         NUMBER(5),
  equip_clas_tamanho_lombo        NUMBER(5),
  equip_clas_inicio_pcm           NUMBER(5),
  equip_clas_tamanho_pcm          NUMBER(5),
  trocar_prod_balanca_zerada      NUMBER(1),
  porta_impressora_1              VARCHAR2(200),
  porta_impressora_2              VARCHAR2(200),
  terminal_dif                    NUMBER(1),
  resolucao_impressora_zebra      VARCHAR2(1),    -- '1' 203 dpi, '2' 300 dpi, '3' 600 dpi
  consulta_status_impressora      NUMBER(1) DEFAULT 1,  -- 1: ask a network label printer its status after each label
  plc_comunicacao                 VARCHAR2(20),
  plc_tag_server                  VARCHAR2(100),
  plc_tag_identificador           VARCHAR2(100),
  plc_tag_read_item1              VARCHAR2(100),
  plc_tag_write_item1             VARCHAR2(100)
);
CREATE UNIQUE INDEX IF NOT EXISTS kavro_pcp__parametro_balanca_estacao ON kavro_pcp__parametro_balanca (codigo_empresa, estacao);

-- Scales of a workstation; columns shared with the workstation row override it when not null.
CREATE TABLE IF NOT EXISTS kavro_pcp__parametro_balanca_item (
  id_parametro_balanca_item      NUMBER(10) PRIMARY KEY,
  id_parametro_balanca           NUMBER(10) NOT NULL REFERENCES kavro_pcp__parametro_balanca (id_parametro_balanca) ON DELETE CASCADE,
  id_balanca                     NUMBER(10) REFERENCES kavro_pcp__balanca (id_balanca),
  padrao                         NUMBER(1),
  comunicacao                    VARCHAR2(1),     -- 'S' serial, 'I' TCP/IP
  ip                             VARCHAR2(60),
  ip_porta                       NUMBER(5),
  detectar_porta_serial          NUMBER(1) DEFAULT 0,
  tamanho_buffer                 NUMBER(5),
  comando_leitura_balanca        NUMBER(5),
  protocolo_captura_peso         NUMBER(5),
  forma_envio_peso               NUMBER(1),
  posicao_inicio_seq_pesagem     NUMBER(5),
  tamanho_seq_pesagem            NUMBER(5),
  armazena_buffer                NUMBER(1),
  porta                          VARCHAR2(60),
  sleep                          NUMBER(10),
  caracter_estab                 VARCHAR2(5),
  caracter_zerada                VARCHAR2(5),
  mascara_string_peso            VARCHAR2(60),
  utiliza_estabilizacao_balanca  NUMBER(1),
  tamanho_string                 NUMBER(5),
  numero_decimais                NUMBER(5),
  inicio_string                  NUMBER(5),
  fim_string                     NUMBER(5),
  posicoes_peso                  NUMBER(5),
  posicoes_estab                 NUMBER(5),
  quantidade_verificacao_peso    NUMBER(5),
  variacao_verificacao_peso      NUMBER,
  bits_segundos                  NUMBER(10),
  bits_dados                     NUMBER(2),
  bits_parada                    NUMBER,
  paridade                       VARCHAR2(10),
  controle_fluxo                 VARCHAR2(10),
  intervalo_peso                 NUMBER(10),
  casas_decimais_arredonda_peso  NUMBER(2)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__parametro_balanca_item_pb ON kavro_pcp__parametro_balanca_item (id_parametro_balanca);

-- Pre-labels: the serial printed on each box before it reaches the line.
CREATE TABLE IF NOT EXISTS kavro_pcp__pre_etiqueta (
  id_pre_etiqueta         NUMBER(15) PRIMARY KEY,
  id_linha_producao       NUMBER(10),
  sequencial_produto      NUMBER(10),
  codigo_empresa          NUMBER(10),
  data_geracao            DATE,
  amostra                 VARCHAR2(1) DEFAULT 'N',   -- 'S' sample box
  data_coleta_amostra     DATE,
  amostra_automatica      NUMBER(1),
  user_separacao_amostra  VARCHAR2(30),
  data_separacao_amostra  DATE,
  peso_liquido            NUMBER,
  tara                    NUMBER,
  pecas                   NUMBER,
  id_lote_separacao       NUMBER(15),
  data_criacao            DATE,
  sequencia_etiqueta      NUMBER(10),
  ultima_etiqueta_lote    NUMBER(1),
  id_tabela_pcp           NUMBER(10)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__pre_etiqueta_lote ON kavro_pcp__pre_etiqueta (id_lote_separacao);
CREATE INDEX IF NOT EXISTS kavro_pcp__pre_etiqueta_criacao ON kavro_pcp__pre_etiqueta (trunc(data_criacao), sequencial_produto);

-- Separation lots (situacao 'A' open, 'F' closed).
CREATE TABLE IF NOT EXISTS kavro_pcp__lote_separacao (
  id_lote_separacao   NUMBER(15) PRIMARY KEY,
  codigo_empresa      NUMBER(10),
  data_lote           DATE,
  sequencial_produto  NUMBER(10),
  sequencia_lote      NUMBER(10),
  peso_limite_lote    NUMBER,
  peso_produzido      NUMBER,
  total_amostras      NUMBER(5),
  situacao            VARCHAR2(1)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__lote_separacao_data ON kavro_pcp__lote_separacao (data_lote, sequencial_produto);

-- Box lots: one row per registered box.
CREATE TABLE IF NOT EXISTS kavro_pcp__lote_entrada (
  id_lote_entrada            NUMBER(15) PRIMARY KEY,
  numero_caixa               VARCHAR2(30),
  id_pre_etiqueta            NUMBER(15),
  data_producao              DATE,
  sequencial_produto         NUMBER(10),
  peso                       NUMBER,
  tipo_movimento             NUMBER(10),
  especie_movimento          VARCHAR2(10),
  data_validade              DATE,
  quantidade                 NUMBER,
  tipo_embalagem             VARCHAR2(2),
  tara_total                 NUMBER,
  estorno                    NUMBER(1) DEFAULT 0,
  segunda_via                NUMBER(1) DEFAULT 0,
  reprocessamento            NUMBER(1) DEFAULT 0,
  reimpressao                NUMBER(1) DEFAULT 0,
  cancelado                  NUMBER(1) DEFAULT 0,
  producao                   NUMBER(1) DEFAULT 0,
  liberado                   NUMBER(1) DEFAULT 0,
  codigo_almoxarifado        NUMBER(10),
  tara_embalagem             NUMBER,
  tara_caixa                 NUMBER,
  data_etiqueta              DATE,
  usuario_criacao            VARCHAR2(30),
  id_idioma                  NUMBER(10),
  data_impressa              DATE,
  sexo                       VARCHAR2(1),
  origem                     VARCHAR2(2),
  nome_terminal              VARCHAR2(60),
  id_tabela_pcp              NUMBER(10),
  id_item_tabela_pcp         NUMBER(10),
  id_parametro_lote          NUMBER(10),
  id_linha_producao          NUMBER(10),
  codigo_sif                 NUMBER(10),
  utiliza_processo_producao  NUMBER(1) DEFAULT 0,
  peso_recipiente            NUMBER DEFAULT 0,
  qtde_vara                  NUMBER DEFAULT 0,
  tara_total_vara            NUMBER DEFAULT 0,
  id_ordem_venda             NUMBER(10),
  data_abate                 DATE,
  peso_padrao_real           NUMBER,
  id_processo                NUMBER(10)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__lote_entrada_caixa ON kavro_pcp__lote_entrada (numero_caixa);
CREATE INDEX IF NOT EXISTS kavro_pcp__lote_entrada_pre ON kavro_pcp__lote_entrada (id_pre_etiqueta);
CREATE INDEX IF NOT EXISTS kavro_pcp__lote_entrada_item ON kavro_pcp__lote_entrada (id_item_tabela_pcp, producao);
CREATE INDEX IF NOT EXISTS kavro_pcp__lote_entrada_op ON kavro_pcp__lote_entrada (id_tabela_pcp, sequencial_produto);

-- Prints cancelled while their box lot was being undone (filled by a trigger on kavro_pcp.lote_entrada
-- while kavro_pcp.pkg_lote_entrada.v_cancelando_impressao is 1).
CREATE TABLE IF NOT EXISTS kavro_pcp__lote_entrada_cancelado (
  id_lote_entrada     NUMBER(15) NOT NULL,
  numero_caixa        VARCHAR2(30),
  sequencial_produto  NUMBER(10),
  peso                NUMBER,
  id_linha_producao   NUMBER(10),
  nome_terminal       VARCHAR2(60),
  motivo              VARCHAR2(4000),
  data_cancelamento   DATE,
  usuario             VARCHAR2(30)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__lote_entrada_cancelado_lote ON kavro_pcp__lote_entrada_cancelado (id_lote_entrada);

-- Links between box lots and slaughter lots.
CREATE TABLE IF NOT EXISTS kavro_pcp__lote_entrada_lote_abate (
  id_lote_entrada_lote_abate  NUMBER(15) PRIMARY KEY,
  id_lote_entrada             NUMBER(15) NOT NULL,
  id_lote_abate               NUMBER(10) NOT NULL,
  quantidade_peca             NUMBER
);
CREATE INDEX IF NOT EXISTS kavro_pcp__lote_entrada_lote_abate_le ON kavro_pcp__lote_entrada_lote_abate (id_lote_entrada, id_lote_abate);

-- Lot account: entries ('E') and exits ('S') of box lots.
CREATE TABLE IF NOT EXISTS kavro_pcp__conta_corrente_lote (
  id_conta_corrente_lote  NUMBER(15) PRIMARY KEY,
  id_lote_entrada         NUMBER(15) NOT NULL,
  tipo_lancamento         VARCHAR2(1) NOT NULL,
  peso                    NUMBER,
  quantidade              NUMBER,
  historico               VARCHAR2(200),
  data_criacao            DATE,
  usuario                 VARCHAR2(30)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__conta_corrente_lote_le ON kavro_pcp__conta_corrente_lote (id_lote_entrada, data_criacao);

-- Shelves and their slots.
CREATE TABLE IF NOT EXISTS kavro_pcp__prateleira (
  id_prateleira       NUMBER(10) PRIMARY KEY,
  tipo_prateleira     VARCHAR2(10),
  sequencial_produto  NUMBER(10),
  descricao           VARCHAR2(60)
);

CREATE TABLE IF NOT EXISTS kavro_pcp__item_prateleira (
  id_item_prateleira  NUMBER(10) PRIMARY KEY,
  id_prateleira       NUMBER(10),
  sequencia           NUMBER(10),
  id_lote_entrada     NUMBER(15)
);
CREATE INDEX IF NOT EXISTS kavro_pcp__item_prateleira_le ON kavro_pcp__item_prateleira (id_lote_entrada);

-- Second copies of box labels.
CREATE TABLE IF NOT EXISTS kavro_pcp__segunda_via (
  id_segunda_via         NUMBER(15) PRIMARY KEY,
  id_lote_entrada        NUMBER(15),
  id_motivo_segunda_via  NUMBER(10),
  estacao                VARCHAR2(60),
  data_criacao           DATE,
  usuario                VARCHAR2(30)
);

-- The production event log: one row per box (success or error) and per logged setup failure.
-- origem_automatica is 1 for the rows of the automated line (the module's insert leaves it to the default).
CREATE TABLE IF NOT EXISTS kavro_pcp__producao_automatica (
  id_producao_automatica  NUMBER(15) PRIMARY KEY,
  id_linha_producao       NUMBER(10),
  id_pre_etiqueta         NUMBER(15),
  id_lote_entrada         NUMBER(15),
  data_producao           DATE,
  data_criacao            DATE,
  usuario_criacao         VARCHAR2(30),
  string_plc              VARCHAR2(200),
  mensagem_erro           VARCHAR2(4000),
  id_tabela_pcp           NUMBER(10),
  origem_automatica       NUMBER(1) DEFAULT 1
);
-- The event grid: the day's events of a line.
CREATE INDEX IF NOT EXISTS kavro_pcp__producao_automatica_dia ON kavro_pcp__producao_automatica (trunc(data_criacao), id_linha_producao);
-- The line statistics: a period of a line, or of every line.
CREATE INDEX IF NOT EXISTS kavro_pcp__producao_automatica_linha_data ON kavro_pcp__producao_automatica (id_linha_producao, data_criacao);
CREATE INDEX IF NOT EXISTS kavro_pcp__producao_automatica_data ON kavro_pcp__producao_automatica (data_criacao);
-- The box-used check.
CREATE INDEX IF NOT EXISTS kavro_pcp__producao_automatica_pre ON kavro_pcp__producao_automatica (id_pre_etiqueta, id_lote_entrada);

------------------------------------------------------------------------------------------------------
-- Views
------------------------------------------------------------------------------------------------------

-- The companies the connected user may see (ora_user() is the session user in upper case).
-- Rows written through the view go to kavro.empresa_usuario, for the connected user when USUARIO
-- is left out.
CREATE VIEW IF NOT EXISTS kavro__empresas_permitidas AS
  SELECT usuario, codigo_empresa FROM kavro__empresa_usuario WHERE usuario = ora_user();

CREATE TRIGGER IF NOT EXISTS kavro__empresas_permitidas_ins INSTEAD OF INSERT ON kavro__empresas_permitidas
BEGIN
  INSERT OR IGNORE INTO kavro__empresa_usuario (usuario, codigo_empresa)
  VALUES (upper(coalesce(NEW.usuario, ora_user())), NEW.codigo_empresa);
END;

CREATE TRIGGER IF NOT EXISTS kavro__empresas_permitidas_del INSTEAD OF DELETE ON kavro__empresas_permitidas
BEGIN
  DELETE FROM kavro__empresa_usuario WHERE usuario = OLD.usuario AND codigo_empresa = OLD.codigo_empresa;
END;

------------------------------------------------------------------------------------------------------
-- Triggers of the server contract
------------------------------------------------------------------------------------------------------

-- A box lot deleted while a print is being cancelled leaves the reason behind.
CREATE TRIGGER IF NOT EXISTS kavro_pcp__lote_entrada_cancela_impressao
BEFORE DELETE ON kavro_pcp__lote_entrada
WHEN coalesce(ora_pkgvar('kavro_pcp.pkg_lote_entrada.v_cancelando_impressao'), 0) = 1
BEGIN
  INSERT INTO kavro_pcp__lote_entrada_cancelado
    (id_lote_entrada, numero_caixa, sequencial_produto, peso, id_linha_producao, nome_terminal,
     motivo, data_cancelamento, usuario)
  VALUES
    (OLD.id_lote_entrada, OLD.numero_caixa, OLD.sequencial_produto, OLD.peso, OLD.id_linha_producao,
     OLD.nome_terminal, ora_pkgvar('kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao'),
     ora_sysdate(), ora_user());
END;
