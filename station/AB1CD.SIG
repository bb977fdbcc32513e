-- 
73 de %M
%O
