-- The server contract of the plant database on a PostgreSQL server: the view of the user's companies,
-- the box lot's cancellation trigger and the packages the module calls, as functions and procedures
-- SCHEMA__[PACKAGE__]NAME (the engine calls them by their dotted names). The session's company and NLS
-- settings are settings of the session; package variables are kvpkg.<name> (see the server engine).
-- Runs after the tables (schema.sql) on every creation; every object is replaced.

-- The server's own index for the event grid's events without a pre-label (the grid's second half): a day
-- of them is read from here, where the pre-label index would hand over every event without one since the
-- plant began.
CREATE INDEX IF NOT EXISTS kavro_pcp__producao_automatica_sem_pre ON kavro_pcp__producao_automatica
  (trunc(data_criacao)) WHERE id_pre_etiqueta IS NULL;

CREATE OR REPLACE VIEW kavro__empresas_permitidas AS
  SELECT usuario, codigo_empresa FROM kavro__empresa_usuario WHERE usuario = kv.ora_user();

CREATE OR REPLACE FUNCTION kavro__empresas_permitidas_dml() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    INSERT INTO kavro__empresa_usuario (usuario, codigo_empresa)
    VALUES (upper(coalesce(NEW.usuario, kv.ora_user())), NEW.codigo_empresa) ON CONFLICT DO NOTHING;
    RETURN NEW;
  END IF;
  DELETE FROM kavro__empresa_usuario WHERE usuario = OLD.usuario AND codigo_empresa = OLD.codigo_empresa;
  RETURN OLD;
END $$;
DROP TRIGGER IF EXISTS kavro__empresas_permitidas_dml ON kavro__empresas_permitidas;
CREATE TRIGGER kavro__empresas_permitidas_dml INSTEAD OF INSERT OR DELETE ON kavro__empresas_permitidas
  FOR EACH ROW EXECUTE FUNCTION kavro__empresas_permitidas_dml();

-- A box lot deleted while a print is being cancelled leaves the reason behind.
CREATE OR REPLACE FUNCTION kavro_pcp__lote_entrada_cancela_impressao() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  IF coalesce(kv.ora_pkgvar('kavro_pcp.pkg_lote_entrada.v_cancelando_impressao'), '0') = '1' THEN
    INSERT INTO kavro_pcp__lote_entrada_cancelado
      (id_lote_entrada, numero_caixa, sequencial_produto, peso, id_linha_producao, nome_terminal,
       motivo, data_cancelamento, usuario)
    VALUES
      (OLD.id_lote_entrada, OLD.numero_caixa, OLD.sequencial_produto, OLD.peso, OLD.id_linha_producao,
       OLD.nome_terminal, kv.ora_pkgvar('kavro_pcp.pkg_lote_entrada.v_motivo_nao_impressao'),
       kv.ora_sysdate(), kv.ora_user());
  END IF;
  RETURN OLD;
END $$;
DROP TRIGGER IF EXISTS kavro_pcp__lote_entrada_cancela_impressao ON kavro_pcp__lote_entrada;
CREATE TRIGGER kavro_pcp__lote_entrada_cancela_impressao BEFORE DELETE ON kavro_pcp__lote_entrada
  FOR EACH ROW EXECUTE FUNCTION kavro_pcp__lote_entrada_cancela_impressao();

-- --- session -------------------------------------------------------------------------------------

CREATE OR REPLACE PROCEDURE kavro__set_nls_parameters() LANGUAGE sql AS $$
  SELECT set_config('kv.nls_numeric', ',.', false), set_config('kv.nls_date_format', 'DD/MM/YYYY', false)
$$;

-- The current company is one the connected user may see.
CREATE OR REPLACE PROCEDURE kavro__pkg_kavro__set_empresa(empresa numeric) LANGUAGE plpgsql AS $$
BEGIN
  IF empresa IS NULL THEN
    PERFORM kv.session_set('kvsess.empresa', '', false);
    RETURN;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM kavro__empresa_usuario WHERE usuario = kv.ora_user() AND codigo_empresa = empresa) THEN
    RAISE EXCEPTION 'ORA-20001: Empresa % não permitida para o usuário %.', kv.num_text(empresa), kv.ora_user();
  END IF;
  PERFORM kv.session_set('kvsess.empresa', kv.num_text(empresa), false);
END $$;
CREATE OR REPLACE PROCEDURE kavro__pkg_kavro__set_empresa(empresa text) LANGUAGE plpgsql AS $$
BEGIN
  CALL kavro__pkg_kavro__set_empresa(kv.to_number(empresa));
EXCEPTION WHEN raise_exception THEN
  IF SQLERRM LIKE 'ORA-01722%' THEN
    RAISE EXCEPTION 'ORA-06502: PL/SQL: numeric or value error: character to number conversion error';
  END IF;
  RAISE;
END $$;
CREATE OR REPLACE FUNCTION kavro__pkg_kavro__get_empresa() RETURNS numeric LANGUAGE sql STABLE AS $$
  SELECT nullif(current_setting('kvsess.empresa', true), '')::numeric
$$;

-- --- accounting inconsistencies --------------------------------------------------------------------

CREATE OR REPLACE PROCEDURE kavro_fis__pkg_inconsistencia_contabil__grava_inconsistencia() LANGUAGE sql AS $$
  INSERT INTO kavro_fis__inconsistencia_contabilizacao (codigo_empresa, data, chave, especie, documento, descricao_erro)
  SELECT codigo_empresa, data, chave, especie, documento, descricao_erro
    FROM kavro_fis__inconsistencia_pendente WHERE usuario = kv.ora_user() ORDER BY ctid;
  DELETE FROM kavro_fis__inconsistencia_pendente WHERE usuario = kv.ora_user();
$$;
CREATE OR REPLACE PROCEDURE kavro_fis__pkg_inconsistencia_contabil__zera_inconsistencia() LANGUAGE sql AS $$
  DELETE FROM kavro_fis__inconsistencia_pendente WHERE usuario = kv.ora_user();
$$;
CREATE OR REPLACE PROCEDURE kavro_fis__pkg_inconsistencia_contabil__registra_inconsistencia(
    empresa numeric, chave text, especie text, documento text, descricao text) LANGUAGE sql AS $$
  INSERT INTO kavro_fis__inconsistencia_pendente (usuario, codigo_empresa, data, chave, especie, documento, descricao_erro)
  VALUES (kv.ora_user(), empresa, kv.ora_sysdate(), chave, especie, documento, descricao);
$$;

-- --- production orders ---------------------------------------------------------------------------

-- 1 when the order is visible in the shift running now (an order without a shift: in every shift); 0 for
-- an order of another line; NULL for an unknown order.
CREATE OR REPLACE FUNCTION kavro_pcp__pkg_linha_producao__visualizaopturno(
    id_ordem numeric, id_linha numeric DEFAULT NULL, uso text DEFAULT NULL) RETURNS numeric LANGUAGE plpgsql STABLE AS $$
DECLARE r record; agora text;
BEGIN
  IF id_ordem IS NULL THEN RETURN NULL; END IF;
  SELECT t.id_linha_producao, t.id_turno, tu.hora_inicio, tu.hora_fim INTO r
    FROM kavro_pcp__tabela_pcp t LEFT JOIN kavro_pcp__turno tu ON tu.id_turno = t.id_turno
   WHERE t.id_tabela_pcp = id_ordem;
  IF NOT FOUND THEN RETURN NULL; END IF;
  IF id_linha IS NOT NULL AND r.id_linha_producao IS NOT NULL AND r.id_linha_producao <> id_linha THEN RETURN 0; END IF;
  IF r.id_turno IS NULL OR r.hora_inicio IS NULL OR r.hora_fim IS NULL THEN RETURN 1; END IF;
  agora := pg_catalog.to_char(kv.ts(kv.ora_sysdate()), 'HH24:MI');
  IF r.hora_inicio <= r.hora_fim THEN
    RETURN CASE WHEN agora >= r.hora_inicio AND agora < r.hora_fim THEN 1 ELSE 0 END;
  END IF;
  RETURN CASE WHEN agora >= r.hora_inicio OR agora < r.hora_fim THEN 1 ELSE 0 END;  -- crosses midnight
END $$;

CREATE OR REPLACE FUNCTION kavro_pcp__pkg_historico_horas_tabela_pcp__situacao_tabela_pcp(id_ordem numeric)
RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE s text; h record;
BEGIN
  IF id_ordem IS NULL THEN RETURN NULL; END IF;
  SELECT situacao INTO s FROM kavro_pcp__tabela_pcp WHERE id_tabela_pcp = id_ordem;
  IF NOT FOUND THEN RETURN NULL; END IF;
  IF s = 'C' THEN RETURN 'Concluída'; END IF;
  SELECT data_inicio, data_fim INTO h FROM kavro_pcp__historico_horas_tabela_pcp
   WHERE id_tabela_pcp = id_ordem ORDER BY data_inicio DESC, id_historico_horas_tabela_pcp DESC LIMIT 1;
  IF NOT FOUND OR h.data_inicio IS NULL THEN RETURN 'Não Iniciada'; END IF;
  RETURN CASE WHEN h.data_fim IS NULL THEN 'Iniciada' ELSE 'Parada' END;
END $$;

CREATE OR REPLACE FUNCTION kavro_pcp__pkg_historico_horas_tabela_pcp__situacao_historico(id_ordem numeric)
RETURNS text LANGUAGE sql STABLE AS $$
  SELECT situacao FROM kavro_pcp__historico_horas_tabela_pcp
   WHERE id_tabela_pcp = id_ordem ORDER BY data_inicio DESC, id_historico_horas_tabela_pcp DESC LIMIT 1
$$;

-- --- products ------------------------------------------------------------------------------------

-- Gross weight of a box: net weight + boxes x box weight + pieces x piece packaging (see plantdb/README.md).
CREATE OR REPLACE FUNCTION kavro_ven__peso_bruto_produto(produto numeric, peso_liquido numeric,
    pecas numeric DEFAULT NULL, caixas numeric DEFAULT NULL, tara numeric DEFAULT NULL)
RETURNS numeric LANGUAGE plpgsql STABLE AS $$
DECLARE cx numeric; pc numeric;
BEGIN
  IF produto IS NULL THEN RETURN NULL; END IF;
  SELECT coalesce(e1.peso, 0), coalesce(e2.peso, 0) INTO cx, pc
    FROM kavro_ven__produto p
    LEFT JOIN kavro_ven__embalagem e1 ON e1.id_embalagem = p.id_embalagem
    LEFT JOIN kavro_ven__embalagem e2 ON e2.id_embalagem = p.embalagem_individual
   WHERE p.sequencial_produto = produto;
  IF NOT FOUND THEN RETURN NULL; END IF;
  RETURN round(coalesce(peso_liquido, 0) + coalesce(caixas, 1) * (CASE WHEN coalesce(tara, 0) > 0 THEN tara ELSE cx END)
               + coalesce(pecas, 0) * pc, 3);
END $$;

-- --- separation lots -------------------------------------------------------------------------------

CREATE OR REPLACE FUNCTION kavro_pcp__pkg_lote_separacao__etiqueta_lote(data_lote double precision, codigo_produto text,
    sequencia numeric, formatacao text) RETURNS text LANGUAGE plpgsql STABLE AS $$
DECLARE fmt text := coalesce(nullif(btrim(formatacao), ''), 'DDMMYY-SSS'); t timestamp; out text := '';
        i integer := 1; rest text; c text; n integer; e integer; codigo text := btrim(coalesce(codigo_produto, ''));
BEGIN
  IF data_lote IS NULL OR sequencia IS NULL THEN RETURN NULL; END IF;
  t := kv.ts(data_lote);
  WHILE i <= length(fmt) LOOP
    rest := upper(substr(fmt, i)); c := left(rest, 1);
    IF c = '"' THEN
      e := position('"' IN substr(fmt, i + 1));
      IF e = 0 THEN out := out || substr(fmt, i + 1); i := length(fmt) + 1;
      ELSE out := out || substr(fmt, i + 1, e - 1); i := i + e + 1; END IF;
    ELSIF rest LIKE 'YYYY%' THEN out := out || lpad(extract(year FROM t)::text, 4, '0'); i := i + 4;
    ELSIF rest LIKE 'YY%' THEN out := out || lpad((extract(year FROM t)::int % 100)::text, 2, '0'); i := i + 2;
    ELSIF rest LIKE 'MM%' THEN out := out || lpad(extract(month FROM t)::text, 2, '0'); i := i + 2;
    ELSIF rest LIKE 'DD%' THEN out := out || lpad(extract(day FROM t)::text, 2, '0'); i := i + 2;
    ELSIF rest LIKE 'JJJ%' THEN out := out || lpad(extract(doy FROM t)::text, 3, '0'); i := i + 3;
    ELSIF c IN ('S', 'P') THEN
      n := length(substring(rest FROM ('^' || c || '+')));
      out := out || (CASE WHEN c = 'S' THEN (CASE WHEN length(trunc(sequencia)::text) >= n THEN trunc(sequencia)::text
                                                  ELSE lpad(trunc(sequencia)::text, n, '0') END)
                          ELSE (CASE WHEN length(codigo) >= n THEN codigo ELSE lpad(codigo, n, '0') END) END);
      i := i + n;
    ELSE out := out || substr(fmt, i, 1); i := i + 1;
    END IF;
  END LOOP;
  RETURN nullif(out, '');
END $$;

-- --- layouts, lot account, scale items ---------------------------------------------------------------

CREATE OR REPLACE PROCEDURE kavro_ven__pkg_layout_exp__setar_data_utilizacao(id numeric) LANGUAGE sql AS $$
  UPDATE kavro_ven__layout_exp SET data_utilizacao = kv.ora_sysdate() WHERE id_layout_exp = id;
$$;

-- Posts a box lot to the lot account: 'E' entry or 'S' exit of the lot's weight and pieces.
CREATE OR REPLACE PROCEDURE kavro_pcp__pkg_conta_corrente_lote__lancar_lote(lote numeric, tipo text, historico text DEFAULT NULL)
LANGUAGE plpgsql AS $$
DECLARE t text := upper(btrim(coalesce(tipo, ''))); r record;
BEGIN
  IF lote IS NULL THEN RAISE EXCEPTION 'ORA-20004: Lote de entrada não informado.'; END IF;
  IF t NOT IN ('E', 'S') THEN RAISE EXCEPTION 'ORA-20003: Tipo de lançamento inválido: ''%'' (use E ou S).', t; END IF;
  SELECT peso, quantidade INTO r FROM kavro_pcp__lote_entrada WHERE id_lote_entrada = lote;
  IF NOT FOUND THEN RAISE EXCEPTION 'ORA-20004: Lote de entrada % não encontrado.', kv.num_text(lote); END IF;
  INSERT INTO kavro_pcp__conta_corrente_lote
    (id_conta_corrente_lote, id_lote_entrada, tipo_lancamento, peso, quantidade, historico, data_criacao, usuario)
  VALUES (kv.ora_nextval('kavro_pcp.sq_conta_corrente_lote'), lote, t, r.peso, r.quantidade, historico,
          kv.ora_sysdate(), kv.ora_user());
END $$;

CREATE OR REPLACE PROCEDURE kavro_pcp__pkg_parametro_balanca_item__setar_porta_serial_balanca(p_item numeric, p_porta text)
LANGUAGE plpgsql AS $$
BEGIN
  IF nullif(btrim(coalesce(p_porta, '')), '') IS NULL THEN
    RAISE EXCEPTION 'ORA-20002: Porta serial da balança não informada.';
  END IF;
  UPDATE kavro_pcp__parametro_balanca_item SET porta = btrim(p_porta) WHERE id_parametro_balanca_item = p_item;
  IF NOT FOUND THEN RAISE EXCEPTION 'ORA-20001: Item de balança % não encontrado.', kv.num_text(p_item); END IF;
END $$;

-- --- messages ---------------------------------------------------------------------------------------

-- The operator's sentence for a server error text (the same rules as plantdb::mensagemErro).
CREATE OR REPLACE FUNCTION kavro__pkg_erro__mensagem_erro(texto_servidor text) RETURNS text LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  texto text := btrim(texto_servidor, E' \t\r\n');
  linha text; pos_app integer; pos_first integer; msg text; m text[]; nome text; k integer;
  rules text[][] := ARRAY[
    ['^ORA-00001\y[^(]*(?:\(([^)]*)\))?', 'Registro já cadastrado: já existe um registro com a mesma chave%1.'],
    ['^ORA-01400\y[^(]*(?:\(([^)]*)\))?', 'Campo obrigatório não preenchido%1.'],
    ['^ORA-01407\y[^(]*(?:\(([^)]*)\))?', 'Campo obrigatório não preenchido%1.'],
    ['^ORA-02291\y[^(]*(?:\(([^)]*)\))?', 'Registro relacionado não encontrado: o código informado não existe no cadastro de origem%1.'],
    ['^ORA-02292\y[^(]*(?:\(([^)]*)\))?', 'O registro não pode ser excluído ou alterado porque existem registros dependentes dele%1.'],
    ['^ORA-01722\y()', 'Número inválido: o valor informado não é um número%1.'],
    ['^ORA-12899\y[^"(]*((?:"[^"]*"\.?)*)', 'Valor maior que o tamanho do campo%1.'],
    ['^ORA-0(?:1830|1840|1841|1843|1847|1858|1861)\y()', 'Data inválida: o valor informado não é uma data válida%1.'],
    ['^ORA-00942\y.*?exist\W*([\w.$#]+)?', 'Tabela ou visão inexistente no banco de dados%1.'],
    ['^ORA-02289\y.*?exist\W*([\w.$#]+)?', 'Sequência inexistente no banco de dados%1.'],
    ['^ORA-00904\y:?\s*(?:"?([\w.$#]+)"?\s*:\s*)?invalid identifier(?:\W*([\w.$#]+))?', 'Campo inexistente no banco de dados%1.'],
    ['^PLS-00201\y[^'']*''([^'']*)''', 'Rotina inexistente no banco de dados%1.']];
BEGIN
  IF texto IS NULL OR texto = '' THEN RETURN NULL; END IF;
  linha := substring(texto FROM '(?:ORA|PLS)-\d{5}:?[^\r\n]*');
  IF linha IS NULL THEN RETURN texto; END IF;
  pos_first := position(linha IN texto);
  -- application errors carry their own sentence after the code, up to the next server error line
  IF linha ~ '^ORA-20\d{3}:' THEN
    msg := regexp_replace(substr(texto, pos_first), '^ORA-20\d{3}:\s*', '');
    msg := regexp_replace(msg, '[\r\n]+\s*(?:ORA|PLS)-\d{5}.*$', '', 's');
    RETURN nullif(btrim(msg, E' \t\r\n'), '');
  END IF;
  FOR k IN 1 .. array_length(rules, 1) LOOP
    m := regexp_match(linha, rules[k][1]);
    IF m IS NOT NULL THEN
      nome := NULL;
      FOR i IN 1 .. coalesce(array_length(m, 1), 0) LOOP
        IF nome IS NULL OR nome = '' THEN nome := btrim(m[i]); END IF;
      END LOOP;
      RETURN replace(rules[k][2], '%1', CASE WHEN coalesce(nome, '') = '' THEN '' ELSE ' (' || nome || ')' END);
    END IF;
  END LOOP;
  RETURN texto;
END $$;
